# Live sources and virtual endpoints of the engine: rings and their gate,
# endpoint openings, pulls, parked routes and output leads; run against
# capture backends, a faked device list, generated media and a clock the
# test moves.
hvx_test(test_engine_live
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EngineTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SourcesTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EngineExternalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineEndpointsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineOutputLeadTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.h
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.cpp
  LIBS hvx_engine_audioengine hvx_devices_testsupport hvx_codec_testsupport)
