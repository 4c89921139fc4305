# Needs jackd (Debian jackd2); skipped where it is not installed.
hvx_test(test_devices_jack
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/JackDummyServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JackAudioRegistryTest.cpp
  LIBS hvx_devices_testsupport)
# Its JACK cases start a private server; JACK allows only a few servers per
# machine, so these tests take turns.
set_tests_properties(test_devices_jack PROPERTIES RESOURCE_LOCK jackd)
