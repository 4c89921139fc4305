# Eight output legs on the audio facade's clock (bench/leg-runner).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_leg_runner ${CMAKE_CURRENT_LIST_DIR}/LegRunnerBench.cpp)
  target_link_libraries(hvx_bench_leg_runner PRIVATE hvx_engine_leg hvx_engine_bridge hvx_warnings)
endif()
