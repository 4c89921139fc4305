hvx_test(test_engine_equaliser
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BiquadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusEqTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChannelMatrixTest.cpp
  LIBS hvx_engine_audioengine)
