# Screen watching runs on the offscreen platform with a screens file of its
# own (see ScreensTestMain.cpp), so several screens exist without a display.
add_library(hvx_screens_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/screens/OffscreenScreens.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/OffscreenScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/ScriptedDisplayProvider.h)
target_include_directories(hvx_screens_testsupport PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(hvx_screens_testsupport
  PUBLIC hvx_engine_devices Qt6::Gui Qt6::GuiPrivate GTest::gtest PRIVATE hvx_warnings)

hvx_test(test_devices_screenmonitor
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screens/ScreensTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/ScreenMonitorTest.cpp
  LIBS hvx_screens_testsupport hvx_engine_devices_screens)
