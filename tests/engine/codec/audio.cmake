# Audio decoding, resampling and tempo shifting.
hvx_test(test_codec_audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AudioTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioBlockDecoderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioDecoderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioStreamDecoderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResamplerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TempoShifterTest.cpp
  LIBS hvx_engine_codec hvx_engine_rt hvx_codec_testsupport)
