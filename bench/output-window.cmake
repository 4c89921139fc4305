# A canvas in an output window (bench/output-window).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_output_window ${CMAKE_CURRENT_LIST_DIR}/OutputWindowBench.cpp)
  target_link_libraries(hvx_bench_output_window PRIVATE hvx_video hvx_engine_clk Qt6::Quick Qt6::Qml hvx_warnings)
endif()
