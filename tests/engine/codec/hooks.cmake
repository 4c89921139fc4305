# Platform hardware hooks, decode paths and hardware-only codecs, and the
# routing of FFmpeg's log into the engine log.
hvx_test(test_codec_hooks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HardwareHooksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodePathsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HardwareOnlyCodecsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HevcSpsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChooseOfferedFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MaskCredentialsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FfmpegLogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    ${CMAKE_CURRENT_LIST_DIR}/LogCapture.cpp
  LIBS hvx_engine_codec hvx_codec_testsupport)
