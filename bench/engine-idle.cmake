# The idle cost of the audio engine on the silent device (bench/engine-idle).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_engine_idle ${CMAKE_CURRENT_LIST_DIR}/EngineIdleBench.cpp)
  target_link_libraries(hvx_bench_engine_idle PRIVATE hvx_engine_audioengine hvx_warnings)
endif()
