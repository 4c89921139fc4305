#pragma once

#include "engine/codec/DecodeDamage.h"
#include "engine/codec/PlaybackReason.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace codec {

struct StreamInfo;
class VideoFrameRef;

// Whether the decoder may try the hardware.
enum class HardwarePreference : std::int32_t {
    Auto = 0,     // hardware when possible
    Software = 1, // software decoding was asked for
};

// A raw elementary stream (no container): which decoder and the coded size.
struct ElementaryStreamInfo
{
    std::string decoderName; // FFmpeg's decoder name, e.g. "h264"
    std::uint32_t codedWidth = 0;
    std::uint32_t codedHeight = 0;
};

// A frame rate as FFmpeg gives it; 0/1 when unknown.
struct FrameRate
{
    std::int32_t num = 0;
    std::int32_t den = 1;
};

// Decodes the video stream of a demuxed container, or a raw elementary
// stream, into frame references with presentation times in nanoseconds.
// Hardware decoding is preferred for a fixed set of codecs; otherwise the
// stream is decoded in software and the reason is kept. HEVC is decoded in
// hardware only: without hardware the decoder refuses it with a sentence.
//
// The caller is never blocked on a full codec: a packet the codec cannot take
// yet is held (a reference, not a copy) and offered again on the next call.
// Callers keep at most one packet held: while heldPacketCount() is above 0
// they call receiveFrame() instead of sending.
//
// Damaged input plays on: a packet or frame the codec refuses as damaged is
// counted and dropped (never held), and decoding resumes at the next picture
// the codec can produce; the picture before simply stays longer. Only damage
// that does not end (see DecodeDamage) is reported as a failure.
//
// One thread at a time; only hardwareState() may be read from other threads.
class VideoDecoder
{
public:
    // hardwareState() values.
    static constexpr std::int32_t kStateSoftware = 0;      // no hardware device attached
    static constexpr std::int32_t kStateHardwareOpen = 1;  // device attached, no frame yet
    static constexpr std::int32_t kStateHardwareFrames = 2; // first frame in the hardware format
    static constexpr std::int32_t kStateSoftwareFrames = 3; // first frame in a software format despite a device

    // receiveFrame() results.
    static constexpr int kFrame = 0;
    static constexpr int kNoFrame = 1; // wants more input, or drained
    static constexpr int kError = 2;   // text in lastError()

    VideoDecoder();
    ~VideoDecoder();

    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // `formatContext` stays the caller's and must outlive the open decoder.
    bool open(AVFormatContext *formatContext, const StreamInfo &stream, HardwarePreference preference,
              bool lowDelay);
    // Always low delay; time stamps are microseconds.
    bool openElementary(const ElementaryStreamInfo &info, HardwarePreference preference);

    // The packet stays the caller's. Use sendEndOfStream() instead of null.
    bool sendPacket(const AVPacket *packet);
    // Wraps one raw access unit (times in ns, stored as microseconds).
    bool sendAccessUnit(const std::uint8_t *data, std::size_t size, std::int64_t ptsNs, bool keyFrame);
    bool sendEndOfStream();
    // kFrame with a frame in `out`, kNoFrame, or kError.
    int receiveFrame(VideoFrameRef *out);

    // After a seek: the codec forgets its pictures, held packets are dropped
    // and the next frame's time comes from its own timestamp. The hardware
    // state and the reasons stay.
    void flush();
    void close();

    std::size_t heldPacketCount() const { return m_heldPackets.size(); }
    // Packets (and frames) dropped as damaged since open.
    std::uint64_t skippedPackets() const { return m_damage.skipped(); }

    bool isOpen() const { return m_codecContext != nullptr; }
    const std::string &decoderName() const { return m_decoderName; }
    const std::string &lastError() const { return m_lastError; }
    std::int32_t codecId() const { return m_codecId; }
    FrameRate frameRate() const;
    std::string profileName() const;
    std::int32_t hardwareState() const { return m_hardwareState.load(std::memory_order_acquire); }
    const std::string &hardwareAcceleratorName() const { return m_hardwareAcceleratorName; }
    std::int32_t hardwarePixelFormat() const { return m_hardwarePixelFormat; }
    // HardwareRequired after a hardware-only refusal.
    PlaybackReason softwareReason() const;
    // Always None: this decoder never reads hardware frames back.
    PlaybackReason readbackReason() const;
    // The time the next frame without a timestamp gets.
    std::int64_t interpolatedPtsNs() const;

    // The pixel-format callback (FFmpeg's get_format, with pixel formats as
    // ints; the offered list ends with -1).
    static int getFormat(AVCodecContext *context, const int *offered);

    // The text reported for a codec failure: after a hardware-only refusal it
    // leads with the refusal sentence.
    std::string decodeError(const std::string &text) const;

private:
    bool openCodec(const AVCodec *codec, const AVCodecParameters *parameters, int width, int height,
                   HardwarePreference preference, bool lowDelay);
    void tryHardware(const AVCodec *codec, bool recorded);
    bool fail(std::string text);
    void refuseWithoutHardware(std::int32_t codecId, PlaybackReason reason);
    void resetHardwareState();
    void freeCodec();
    int softwareFormatOrRefusal(const int *offered);
    bool offerHeldPackets();
    bool holdPacket(const AVPacket *packet);
    void dropHeldPackets();
    // True when `code` refused a damaged packet that may be stepped over.
    bool stepOver(int code, const AVPacket *packet);
    // A packet's duration, else one frame at the nominal rate; 0 unknown.
    std::int64_t packetDurationNs(const AVPacket *packet) const;
    std::string refusalSentence() const;

    AVCodecContext *m_codecContext = nullptr;
    AVFrame *m_frame = nullptr;
    std::int32_t m_timeBaseNum = 0;
    std::int32_t m_timeBaseDen = 1;
    std::int64_t m_startTime = 0;
    std::string m_decoderName;
    std::string m_lastError;
    std::deque<AVPacket *> m_heldPackets;
    DecodeDamage m_damage;
    std::int64_t m_lastPtsNs = 0;
    std::int64_t m_nominalFrameDurationNs = 0;
    bool m_hasLastPts = false;
    AVBufferRef *m_hardwareDevice = nullptr;
    std::int32_t m_hardwarePixelFormat = -1;
    std::string m_hardwareAcceleratorName;
    std::atomic<std::int32_t> m_hardwareState{kStateSoftware};
    std::int32_t m_codecId = 0;
    bool m_tenBit = false;
    bool m_hardwareFormatChosen = false;
    PlaybackReason m_softwareReason = PlaybackReason::None;
    PlaybackReason m_readbackReason = PlaybackReason::None;
    PlaybackReason m_refusalReason = PlaybackReason::None;
};

} // namespace codec
