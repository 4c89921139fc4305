hvx_test(test_engine_backends
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NullDeviceBackendTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureDeviceBackendTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RtAudioBackendTest.cpp
  LIBS hvx_engine_audioengine hvx_devices_testsupport)
# Its JACK cases start a private server; JACK allows only a few servers per
# machine, so these tests take turns.
set_tests_properties(test_engine_backends PROPERTIES RESOURCE_LOCK jackd)
