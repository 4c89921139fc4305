# The time from an output device's loss to its source's sound on the fallback
# device (bench/device-fallback).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_device_fallback ${CMAKE_CURRENT_LIST_DIR}/DeviceFallbackBench.cpp)
  target_link_libraries(hvx_bench_device_fallback PRIVATE hvx_engine_audioengine hvx_engine_devices hvx_engine_logging
                        hvx_warnings)
endif()
