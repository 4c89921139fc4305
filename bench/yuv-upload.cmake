# A YUV material fed a new 1080p frame every frame (bench/yuv-upload).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_yuv_upload ${CMAKE_CURRENT_LIST_DIR}/YuvUploadBench.cpp)
  target_link_libraries(hvx_bench_yuv_upload PRIVATE hvx_video Qt6::Quick hvx_warnings)
endif()
