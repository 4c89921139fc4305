# A canvas watched only by a preview against one shown in a window
# (bench/preview-cap).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_preview_cap ${CMAKE_CURRENT_LIST_DIR}/PreviewCapBench.cpp)
  target_link_libraries(hvx_bench_preview_cap PRIVATE hvx_video hvx_videoplugin hvx_ui_themeplugin hvx_engine_clk
                                                      Qt6::Quick Qt6::Qml hvx_warnings)
endif()
