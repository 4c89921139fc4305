# The track analyser's single pass against the ffmpeg tool's loudness meter,
# with its stages timed apart (bench/track-analysis). The stages call the
# meter and tempo libraries directly.
if(NOT HVX_SANITIZE)
  pkg_check_modules(BENCH_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  pkg_check_modules(BENCH_SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
  add_executable(hvx_bench_track_analysis ${CMAKE_CURRENT_LIST_DIR}/TrackAnalysisBench.cpp)
  target_link_libraries(hvx_bench_track_analysis PRIVATE hvx_engine_analysis hvx_engine_codec hvx_engine_rt
    PkgConfig::BENCH_EBUR128 PkgConfig::BENCH_SOUNDTOUCH hvx_warnings)
endif()
