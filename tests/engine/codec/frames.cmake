# Frame references, CPU conversions with their scaler cache, the playback
# path and reason names, and the classification of decoded frames.
hvx_test(test_codec_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FramesTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/FramesTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameConversionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameClassificationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlaybackNamesTest.cpp
  LIBS hvx_engine_codec)
