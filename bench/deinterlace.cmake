# The field passes against yadif (bench/deinterlace-vs-yadif).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_deinterlace ${CMAKE_CURRENT_LIST_DIR}/DeinterlaceBench.cpp)
  target_link_libraries(hvx_bench_deinterlace PRIVATE hvx_video Qt6::GuiPrivate hvx_warnings)
endif()
