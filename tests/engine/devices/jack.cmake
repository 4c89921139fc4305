# Needs jackd (Debian jackd2); skipped where it is not installed.
hvx_test(test_devices_jack
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/JackDummyServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JackAudioRegistryTest.cpp
  LIBS hvx_devices_testsupport)
