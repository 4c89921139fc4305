# The bus mixer, its source taps and gain ramps. The removal test is meant
# for the sanitizer passes too: a tap freed under a running callback shows
# up there as a use after free or a data race.
hvx_test(test_engine_mixer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RampTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SourceTapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusMixerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusMixerRemovalTest.cpp
  LIBS hvx_engine_audioengine)
