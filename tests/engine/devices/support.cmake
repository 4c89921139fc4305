# Test helpers for the device layer, shared with later engine tests: a
# private JACK server on the dummy driver and a scriptable audio device list.
add_library(hvx_devices_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/FakeAudioProvider.h
  ${CMAKE_CURRENT_LIST_DIR}/support/FakeAudioProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/JackDummyServer.h
  ${CMAKE_CURRENT_LIST_DIR}/support/JackDummyServer.cpp)
target_include_directories(hvx_devices_testsupport PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(hvx_devices_testsupport PUBLIC hvx_engine_devices GTest::gtest PRIVATE hvx_warnings)
