# The engine core: start and stop, control thread and commands, device and
# bus nodes, device rendering and the pacer, bus settings and levels; run
# against capture backends, a faked device list and a clock the test moves.
hvx_test(test_engine_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EngineTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EngineControlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnginePacerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineDevicesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineBusesTest.cpp
  LIBS hvx_engine_audioengine hvx_devices_testsupport)
