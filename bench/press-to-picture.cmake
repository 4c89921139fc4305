# From a hot-button press to the clip's first picture on an output window,
# through the whole console (bench/press-to-picture).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_press_to_picture
    ${CMAKE_CURRENT_LIST_DIR}/PressToPictureBench.cpp
    ${PROJECT_SOURCE_DIR}/tests/src/support/PictureShowSeed.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/videoengine/support/VideoMedia.cpp)
  target_include_directories(hvx_bench_press_to_picture PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(hvx_bench_press_to_picture PRIVATE hvx_appcore hvx_videoplugin hvx_ui_themeplugin hvx_hotbuttons hvx_storebootstrap
                        hvx_engine_audioengine hvx_engine_bridge hvx_engine_videoengine Qt6::Gui Qt6::Quick
                        Qt6::OpenGL hvx_warnings)
endif()
