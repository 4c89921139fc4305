#pragma once

#include "engine/codec/AudioStreamDecoder.h"
#include "engine/codec/Demuxer.h"
#include "engine/rt/RingFanout.h"

#include <cstdint>
#include <string>

struct AVPacket;

namespace rt {
class SpscRing;
}

namespace codec {

// Reads one local file's audio and pumps it, as planar float at a chosen
// rate and channel count, into one ring. The engine's source feeders use it
// for every audio cue. One thread at a time.
//
// A damaged stretch plays as a short silence (see AudioStreamDecoder); the
// packets stepped over are told once per open, as a warning on the codec's
// log tag, when the file has been read to its end or when the decoder is
// closed or opened again, whichever comes first.
class AudioDecoder
{
public:
    AudioDecoder();
    ~AudioDecoder();

    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    bool open(const std::string &path, std::int32_t sampleRate, std::int32_t channels);
    // Decodes into `ring` until it is nearly full, `maxFrames` have been
    // written or everything has been written. False only on an error.
    bool pump(rt::SpscRing *ring, std::uint64_t maxFrames);
    // The next frame written is the one at `ns`.
    bool seek(std::int64_t ns);
    // -1 when not opened or when the file states no duration.
    std::int64_t durationNs() const;

    const std::string &lastError() const { return m_lastError; }
    bool exhausted() const { return m_exhausted; }
    // Packets stepped over as damaged, and the frames of silence written in
    // their place, since open.
    std::uint64_t skippedPackets() const { return m_stream.skippedPackets(); }
    std::uint64_t framesFilled() const { return m_stream.framesFilled(); }
    // Logs the warning for the packets stepped over so far, unless it was
    // logged since open. For an owner whose source ends before the file does.
    void reportSkippedPackets();

private:
    bool readAndDecode(std::uint64_t budget);

    Demuxer m_demuxer;
    AudioStreamDecoder m_stream;
    AVPacket *m_packet = nullptr;
    rt::RingFanout m_fanout;
    rt::SpscRing *m_targetRing = nullptr;
    bool m_opened = false;
    bool m_inputDrained = false;
    bool m_exhausted = false;
    bool m_skipsReported = false;
    std::string m_path;
    std::string m_lastError;
};

} // namespace codec
