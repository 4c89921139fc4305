# Frame takes while the canvas content polls presented spans (bench/content-poll).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_content_poll ${CMAKE_CURRENT_LIST_DIR}/ContentPollBench.cpp)
  target_link_libraries(hvx_bench_content_poll PRIVATE hvx_video hvx_engine_codec hvx_warnings)
endif()
