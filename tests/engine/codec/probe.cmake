# The playback probe and its per-frame classifiers.
hvx_test(test_codec_probe
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProbePlaybackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlaybackClassifiersTest.cpp
  LIBS hvx_engine_codec hvx_codec_testsupport)
