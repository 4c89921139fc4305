# The Optimize transcode: its records, the audio carrier, one attempt with
# the written-file check, and the whole transcode. Real libx264, MOV muxer
# and playback probe on clips the ffmpeg tool makes.
hvx_test(test_codec_transcode
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TranscodeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/TranscodeTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EncodeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EncodeTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    ${CMAKE_CURRENT_LIST_DIR}/LogCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioCarrierTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TranscodeAttemptTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TranscodeForPlaybackTest.cpp
  LIBS hvx_engine_codec hvx_codec_testsupport)
