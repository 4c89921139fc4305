hvx_test(test_bridge_routing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/QtPrinting.h
    ${CMAKE_CURRENT_LIST_DIR}/RoutingValidationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineConfigBuilderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineCuesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalPathTest.cpp
  LIBS hvx_engine_bridge)
