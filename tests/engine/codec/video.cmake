# The video decoder: every supported format decoded frame by frame with its
# times, seeking, held packets, the hardware-only refusal, odd sizes through
# the NV12 conversion, and damaged files.
hvx_test(test_codec_video
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VideoDecoderTest.cpp
  LIBS hvx_engine_codec hvx_codec_testsupport)
