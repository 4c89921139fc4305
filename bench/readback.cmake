# Readback lanes against memcpy (bench/readback-vs-memcpy).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_readback ${CMAKE_CURRENT_LIST_DIR}/ReadbackBench.cpp)
  target_link_libraries(hvx_bench_readback PRIVATE hvx_video Qt6::GuiPrivate hvx_warnings)
endif()
