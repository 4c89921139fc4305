# The engine's render time inside a JACK device callback (bench/callback-jack).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_callback_jack ${CMAKE_CURRENT_LIST_DIR}/CallbackJackBench.cpp)
  target_link_libraries(hvx_bench_callback_jack PRIVATE hvx_engine_audioengine hvx_engine_devices hvx_engine_rt
                        hvx_warnings)
endif()
