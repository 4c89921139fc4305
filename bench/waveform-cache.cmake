# The waveform cache's first build against its cached read, and the ffmpeg
# tool decoding the same file (bench/waveform-cache).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_waveform_cache ${CMAKE_CURRENT_LIST_DIR}/WaveformCacheBench.cpp)
  target_link_libraries(hvx_bench_waveform_cache PRIVATE hvx_library hvx_core hvx_warnings)
endif()
