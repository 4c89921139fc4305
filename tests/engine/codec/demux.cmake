# The demuxer: probing, reading and seeking generated media, refusing other
# protocols for local media, damaged files, and live senders that stall
# (a TCP listener on 127.0.0.1; no outside network).
hvx_test(test_codec_demuxer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DemuxerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DemuxerNetworkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackServer.h
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackServer.cpp
  LIBS hvx_engine_codec hvx_codec_testsupport)
