# Generated media and the file corrupter shared by every codec test
# executable: link `hvx_codec_testsupport` and include
# "tests/engine/codec/support/MediaFixtures.h". Needs the `ffmpeg` tool at run time.
add_library(hvx_codec_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/MediaFixtures.h
  ${CMAKE_CURRENT_LIST_DIR}/support/MediaFixtures.cpp)
target_include_directories(hvx_codec_testsupport PUBLIC ${PROJECT_SOURCE_DIR})
# FFmpeg (through the codec library) finds where packets lie in a file.
target_link_libraries(hvx_codec_testsupport PRIVATE hvx_engine_codec hvx_warnings)
