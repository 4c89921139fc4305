# Damaged media: the decoders step over what they cannot decode and play on,
# checked against what the ffmpeg tool decodes from the same damaged files.
hvx_test(test_codec_damage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AudioTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    ${CMAKE_CURRENT_LIST_DIR}/LogCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DamagedMediaTest.cpp
  LIBS hvx_engine_codec hvx_engine_rt hvx_codec_testsupport)
