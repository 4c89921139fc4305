# One file source played from a decode pool into a frame queue and two rings
# (bench/video-source-vs-ffmpeg).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_video_source ${CMAKE_CURRENT_LIST_DIR}/VideoSourceBench.cpp)
  target_link_libraries(hvx_bench_video_source PRIVATE hvx_engine_videoengine hvx_engine_workpool hvx_warnings)
endif()
