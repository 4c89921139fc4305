# The live hot-button page's frame pacing with every tile counting down
# (bench/grid-frames).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_grid_frames ${CMAKE_CURRENT_LIST_DIR}/GridFramesBench.cpp)
  target_link_libraries(hvx_bench_grid_frames PRIVATE hvx_main_window_plugins hvx_builtin_fonts
                        hvx_storebootstrap hvx_engine_audioengine Qt6::Quick Qt6::Qml hvx_warnings)
endif()
