hvx_test(test_devices_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryTest.cpp
  LIBS hvx_devices_testsupport)
