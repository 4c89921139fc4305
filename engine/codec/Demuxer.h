#pragma once

#include "engine/codec/OpenOptions.h"
#include "engine/codec/StreamInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace codec {

// Why the last read returned what it did.
enum class ReadOutcome : int {
    Packet = 0,
    EndOfInput = 1,
    TimedOut = 2,
    Interrupted = 3,
    Error = 4,
};

// The one way the system opens media: files and live network streams. Every
// blocking FFmpeg call it makes can be abandoned through the caller's hook or
// a deadline, so a dead network input never holds a decode thread longer
// than the caller allows. (A local file or FIFO that blocks inside the
// operating system's read cannot be interrupted this way.)
//
// Local media (a non-live open) may only use FFmpeg's "file" protocol, so a
// path such as "concat:a|b", "subfile:..." or a URL, or a playlist naming
// other resources, never reaches another protocol.
//
// Decoders borrow the context through formatContext() and decode the packets
// read here. One thread at a time. Not movable: FFmpeg keeps its address for
// the interrupt callback.
class Demuxer
{
public:
    Demuxer();
    ~Demuxer();

    Demuxer(const Demuxer &) = delete;
    Demuxer &operator=(const Demuxer &) = delete;

    // Local media with no time limits.
    bool open(const std::string &url);
    // True when the input is open and its streams are known; otherwise
    // false, nothing open, and lastError() says why.
    bool open(const std::string &url, const OpenOptions &options);
    void close();

    // Reads the next packet of any stream. False at the end, on a timeout, an
    // interruption or an error; lastRead() tells which.
    bool readPacket(AVPacket *packet);

    // Seeks the video stream when there is one (cover art does not count),
    // else the audio stream.
    bool seek(std::int64_t ns);
    // Seeks `streamIndex` to the key frame at or before `ns`; an invalid
    // index lets FFmpeg pick its default stream. Arms no deadline: the last
    // one still applies (see armDeadline).
    bool seek(std::int64_t ns, std::int32_t streamIndex);

    // For callers that make their own FFmpeg calls on formatContext(): arms a
    // deadline `ns` from now (none when 0 or less) and forgets earlier hits.
    void armDeadline(std::int64_t ns);
    // Whether the deadline passed or the hook fired since the last arming.
    bool sawHit() const;
    // "interrupted", "timed out" or FFmpeg's text for `code`.
    std::string failureReason(int code) const;

    bool isOpen() const { return m_context != nullptr; }
    bool isLive() const { return m_live; }
    bool atEnd() const { return m_atEnd; }
    ReadOutcome lastRead() const { return m_lastRead; }
    const std::string &lastError() const { return m_lastError; }
    // Keys of open options FFmpeg did not use, in its dictionary order.
    const std::vector<std::string> &unconsumedOptions() const { return m_unconsumedOptions; }
    AVFormatContext *formatContext() const { return m_context; }
    const StreamInfo &videoStream() const { return m_video; }
    const StreamInfo &audioStream() const { return m_audio; }
    // The longer of the two chosen streams.
    std::int64_t durationNs() const;

private:
    static int interruptCallback(void *opaque);
    bool discoverStreams(bool live);
    void closeContext();

    AVFormatContext *m_context = nullptr;
    StreamInfo m_video;
    StreamInfo m_audio;
    bool m_atEnd = false;
    std::string m_lastError;
    std::function<bool()> m_interrupt;
    std::int64_t m_deadlineNs = 0; // steady clock; 0: none armed
    std::int64_t m_readTimeoutNs = 0;
    bool m_timedOut = false;       // during the current call
    bool m_interrupted = false;    // during the current call
    bool m_live = false;
    bool m_everInterrupted = false; // in any call since the open
    bool m_everTimedOut = false;    // in any call since the open
    ReadOutcome m_lastRead = ReadOutcome::Packet;
    std::vector<std::string> m_unconsumedOptions;
};

} // namespace codec
