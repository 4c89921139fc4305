# Devices at run time: a lost device's buses fall back and return, and bus
# route changes move playing sources without reopening what need not be.
# Capture backends over a faked device list; the JACK case needs jackd and
# is skipped where it is not installed.
hvx_test(test_engine_deviceloss
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EngineTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EngineDeviceLossTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineBusRoutesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineDeviceLossJackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineDeviceLossSourceTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.h
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.cpp
  LIBS hvx_engine_audioengine hvx_devices_testsupport hvx_codec_testsupport)
# Its JACK cases start a private server; JACK allows only a few servers per
# machine, so these tests take turns.
set_tests_properties(test_engine_deviceloss PROPERTIES RESOURCE_LOCK jackd)
