# Sources: slots and bindings, playback commands, playheads and presented
# spans; played from generated media on capture devices with a clock the
# test moves, and once end to end through a JACK dummy server.
hvx_test(test_engine_sources
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EngineTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SourcesTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EngineSourcesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnginePlaybackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnginePlayheadsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineSourcesJackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineDamagedMediaTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.h
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/AudioTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/LogCapture.h
    ${PROJECT_SOURCE_DIR}/tests/engine/codec/LogCapture.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/workpool/StalledFile.h
  LIBS hvx_engine_audioengine hvx_devices_testsupport hvx_codec_testsupport)
# Its JACK cases start a private server; JACK allows only a few servers per
# machine, so these tests take turns.
set_tests_properties(test_engine_sources PROPERTIES RESOURCE_LOCK jackd)
