hvx_test(test_engine_endpoints
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioEndpointsTest.cpp
  LIBS hvx_engine_audioengine hvx_devices_testsupport)
