# One canvas compositor drawing four fed video layers (bench/compositor-frame).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_compositor_frame ${CMAKE_CURRENT_LIST_DIR}/CompositorFrameBench.cpp)
  target_link_libraries(hvx_bench_compositor_frame PRIVATE hvx_video hvx_engine_codec Qt6::Quick hvx_warnings)
endif()
