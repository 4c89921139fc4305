# Saving every canvas after one edit, as the canvas configuration does on the
# GUI thread (bench/canvas-save).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_canvas_save ${CMAKE_CURRENT_LIST_DIR}/CanvasSaveBench.cpp)
  target_link_libraries(hvx_bench_canvas_save PRIVATE hvx_video hvx_outputs hvx_core Qt6::Sql sqlite3 hvx_warnings)
endif()
