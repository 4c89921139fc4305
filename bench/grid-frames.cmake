# The live hot-button page's frame pacing with every tile counting down
# (bench/grid-frames).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_grid_frames ${CMAKE_CURRENT_LIST_DIR}/GridFramesBench.cpp)
  target_link_libraries(hvx_bench_grid_frames PRIVATE hvx_appcore hvx_appcoreplugin hvx_appui hvx_appuiplugin
                        hvx_shell hvx_shellplugin hvx_libraryplugin hvx_hotbuttonsplugin hvx_audioplugin
                        hvx_videoplugin hvx_outputsplugin hvx_ui_theme hvx_ui_themeplugin hvx_ui_controls
                        hvx_ui_controlsplugin hvx_builtin_fonts hvx_storebootstrap hvx_engine_audioengine
                        hvx_controlplugin hvx_sequenceplugin hvx_proofofplayplugin hvx_streamsplugin
                        hvx_perimeterplugin hvx_overlayplugin hvx_ndi_ui hvx_ndi_uiplugin hvx_svlimportplugin
                        Qt6::Quick Qt6::Qml hvx_warnings)
endif()
