# A live input received in real time over SRT (bench/live-input). The test
# producer and the sender live with the test support; built here from their
# sources so the benchmark needs no test tree.
if(NOT HVX_SANITIZE)
  set(live_support ${PROJECT_SOURCE_DIR}/tests/engine/videoengine/support)
  add_executable(hvx_bench_live_input
    ${CMAKE_CURRENT_LIST_DIR}/LiveInputBench.cpp
    ${live_support}/AvInputProducer.h ${live_support}/AvInputProducer.cpp
    ${live_support}/StampLine.h ${live_support}/StampLine.cpp
    ${live_support}/SenderProcess.h ${live_support}/SenderProcess.cpp)
  target_link_libraries(hvx_bench_live_input PRIVATE hvx_engine_video hvx_engine_codec hvx_engine_workpool
                        hvx_warnings)
endif()
