hvx_test(test_engine_resampler
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriftResamplerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceDisciplineTest.cpp
  LIBS hvx_engine_audioengine)
