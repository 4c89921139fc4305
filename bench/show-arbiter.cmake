# The cost of one output-arbiter decision as the claims held grow
# (bench/show-arbiter).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_show_arbiter ${CMAKE_CURRENT_LIST_DIR}/ShowArbiterBench.cpp)
  target_link_libraries(hvx_bench_show_arbiter PRIVATE hvx_engine_ctl hvx_warnings)
endif()
