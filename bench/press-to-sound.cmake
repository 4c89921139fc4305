# From a hot-button press to its first sound, through the whole console
# (bench/press-to-sound).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_press_to_sound ${CMAKE_CURRENT_LIST_DIR}/PressToSoundBench.cpp)
  target_link_libraries(hvx_bench_press_to_sound PRIVATE hvx_appcore hvx_hotbuttons hvx_storebootstrap
                        hvx_engine_audioengine hvx_engine_bridge Qt6::Gui hvx_warnings)
endif()
