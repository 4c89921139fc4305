# A canvas renderer ticking 16 layers over 4 areas (bench/renderer-tick).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_renderer_tick ${CMAKE_CURRENT_LIST_DIR}/RendererTickBench.cpp)
  target_link_libraries(hvx_bench_renderer_tick PRIVATE hvx_video hvx_engine_codec Qt6::Quick hvx_warnings)
endif()
