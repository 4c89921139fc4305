# Damaged media against the ffmpeg tool (bench/damaged-media). The damaged
# copies come from the codec tests' seeded corrupter, so this benchmark is
# there only when the tests are.
if(NOT HVX_SANITIZE AND HVX_BUILD_TESTS)
  add_executable(hvx_bench_damaged_media ${CMAKE_CURRENT_LIST_DIR}/DamagedMediaBench.cpp)
  target_link_libraries(hvx_bench_damaged_media PRIVATE hvx_engine_codec hvx_engine_rt hvx_codec_testsupport
    hvx_warnings)
endif()
