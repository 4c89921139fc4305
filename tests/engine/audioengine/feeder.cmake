# Source feeders, playhead maps and span tracking, fed with generated media.
hvx_test(test_engine_feeder
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PlayheadMapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpanTrackerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SourceFeederTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.h
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.cpp
  LIBS hvx_engine_audioengine hvx_codec_testsupport)
