# The video engine's prepare-to-ready time against a bare open and first
# picture, and its poll's cost (bench/video-engine-ready).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_video_engine_ready ${CMAKE_CURRENT_LIST_DIR}/VideoEngineReadyBench.cpp)
  target_link_libraries(hvx_bench_video_engine_ready PRIVATE hvx_engine_video hvx_engine_codec hvx_warnings)
endif()
