# One Optimize transcode, timed (bench/optimize-vs-ffmpeg).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_optimize ${CMAKE_CURRENT_LIST_DIR}/OptimizeBench.cpp)
  target_link_libraries(hvx_bench_optimize PRIVATE hvx_engine_codec hvx_warnings)
endif()
