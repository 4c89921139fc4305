hvx_test(test_devices_eventthread
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EventThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChangeCoalescerTest.cpp
  LIBS hvx_engine_devices)
