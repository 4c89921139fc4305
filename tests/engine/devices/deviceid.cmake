hvx_test(test_devices_deviceid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceIdTest.cpp
  LIBS hvx_engine_devices)
