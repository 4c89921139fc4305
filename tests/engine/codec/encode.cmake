# The H.264 encoders: the ladder, options and encode probe, the file encoder,
# the frame verifier with its reference source, and the live encoder. Real
# libx264 and FFmpeg's H.264 decoder on generated pictures.
hvx_test(test_codec_encode
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EncodeTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/EncodeTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EncoderLadderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileVideoEncoderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameVerifierTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoEncoderTest.cpp
  LIBS hvx_engine_codec hvx_codec_testsupport)
