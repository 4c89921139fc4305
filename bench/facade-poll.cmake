# The cost of one facade poll with every source slot loaded (bench/facade-poll).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_facade_poll ${CMAKE_CURRENT_LIST_DIR}/FacadePollBench.cpp)
  target_link_libraries(hvx_bench_facade_poll PRIVATE hvx_engine_bridge hvx_warnings)
endif()
