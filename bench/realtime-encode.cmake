# The live H.264 encoder at 1080p60 (bench/realtime-encode).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_realtime_encode ${CMAKE_CURRENT_LIST_DIR}/RealtimeEncodeBench.cpp)
  target_link_libraries(hvx_bench_realtime_encode PRIVATE hvx_engine_codec hvx_warnings)
endif()
