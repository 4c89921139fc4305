hvx_test(test_devices_displays
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DisplayIdentityTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HardwareIdMatchTest.cpp
  LIBS hvx_engine_devices)
