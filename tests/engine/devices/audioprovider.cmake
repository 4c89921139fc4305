hvx_test(test_devices_audioprovider
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioIdentityProviderTest.cpp
  LIBS hvx_devices_testsupport)
