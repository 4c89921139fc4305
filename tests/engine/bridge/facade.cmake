# The audio facade over a running engine: capture backends, a faked device
# list, generated tones and a clock the test moves.
hvx_test(test_bridge_facade
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/QtPrinting.h
    ${CMAKE_CURRENT_LIST_DIR}/FacadeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AudioBridgeStartTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioBridgeSourcesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioBridgePollingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioBridgeQueriesTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/audioengine/EngineTestSupport.h
    ${PROJECT_SOURCE_DIR}/tests/engine/workpool/StalledFile.h
  LIBS hvx_engine_bridge hvx_devices_testsupport hvx_codec_testsupport)
