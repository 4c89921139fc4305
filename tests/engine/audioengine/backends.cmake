hvx_test(test_engine_backends
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NullDeviceBackendTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureDeviceBackendTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RtAudioBackendTest.cpp
  LIBS hvx_engine_audioengine hvx_devices_testsupport)
