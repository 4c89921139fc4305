#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;

namespace codec {

// True for a codec answer that means "this input is damaged": a decoding
// error for data the codec could not make sense of. "Try again", the end of
// input, running out of memory and an invalid-argument answer from a codec
// that is not open are not damage, so they keep their meaning.
bool isDecodeDamage(int code, const AVCodecContext *context);

// Keeps count of the packets a decoder stepped over and decides when the
// damage is not going to end. A decoder reports every packet it fed and
// every one the codec refused, and every frame it got back; more than
// kMaxRefusedInARow refusals without a frame between them, or a refusal
// after kMaxMediaWithoutFrameNs of media fed without a frame, means the
// stream is beyond repair. Plain counters: no allocation, no lock.
class DecodeDamage
{
public:
    static constexpr int kMaxRefusedInARow = 64;
    static constexpr std::int64_t kMaxMediaWithoutFrameNs = 4'000'000'000;

    // A packet the codec took; `durationNs` (0 when unknown) counts as
    // media fed without a frame until one comes.
    void taken(std::int64_t durationNs);
    // A packet (or a frame) the codec refused as damaged. True when it may be
    // stepped over; false when the damage does not end and the stream fails.
    bool refused(std::int64_t durationNs);
    // The codec produced a frame: the run of damage is over.
    void frameProduced();
    // After a seek: a new run starts; the total stays.
    void restart();
    // Everything back to zero (the decoder closed).
    void clear();

    // Packets stepped over since the decoder opened.
    std::uint64_t skipped() const { return m_skipped; }

private:
    std::uint64_t m_skipped = 0;
    int m_refusedInARow = 0;
    std::int64_t m_mediaWithoutFrameNs = 0;
};

// The one warning for a source that lost packets to damage: "skipped N
// damaged packet(s) in <file name>" on the codec's log tag. Only the file
// name of `path` is named, with any credentials masked. Nothing is logged
// for a count of 0.
void logSkippedPackets(const std::string &path, std::uint64_t count);

} // namespace codec
