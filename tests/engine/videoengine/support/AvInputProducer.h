#pragma once

#include "engine/videoengine/LiveFrameProducer.h"
#include "engine/workpool/WorkerThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace videotest {

// A live producer over anything FFmpeg's demuxers read: a file,
// "srt://127.0.0.1:<port>?mode=caller", "udp://...". It receives on a thread
// of its own, decodes pictures in software and sound as planar float at the
// stream's rate, and puts every stamp on one continuous line (wraps
// unwrapped; a jump it cannot explain reported as a discontinuity). Status:
// Connecting with the address, Live on the first picture of each
// connection, Interrupted when reading fails after having been live, Failed
// when the input cannot be opened (or fails before its first picture). It
// opens the input again once a second until stopped.
//
// A local file is paced to its stamps, as a sender would send it, and
// starts over at its end.
//
// stop() never holds its caller for long: a blocked network read is
// abandoned through FFmpeg's interrupt hook, and a thread that still does
// not end in time is left behind; it no longer reaches the sink.
class AvInputProducer final : public videoengine::LiveFrameProducer
{
public:
    struct Options
    {
        std::int64_t reopenIntervalNs = 1'000'000'000;
        std::int64_t openTimeoutNs = 3'000'000'000;
        // A network input that sends nothing for this long counts as
        // interrupted.
        std::int64_t readTimeoutNs = 2'000'000'000;
        // How long stop() waits for the thread before leaving it behind.
        std::int64_t stopWaitNs = 2'000'000'000;
    };

    // What the thread has done, for tests and the benchmark.
    struct Counters
    {
        std::int64_t pictures = 0;
        std::int64_t audioBlocks = 0;
        std::int64_t discontinuities = 0;
        std::int64_t opens = 0;   // successful opens
        std::int64_t threadCpuNs = 0; // processor time of the thread so far
    };

    explicit AvInputProducer(std::string url);
    AvInputProducer(std::string url, Options options);
    ~AvInputProducer() override;

    AvInputProducer(const AvInputProducer &) = delete;
    AvInputProducer &operator=(const AvInputProducer &) = delete;

    bool start(videoengine::LiveFrameSink &sink) override;
    void stop() override;

    Counters counters() const;
    // Reads the counters for as long as the caller keeps it, also once the
    // producer was handed to an engine or destroyed.
    std::function<Counters()> counterReader() const;

    struct Shared;

private:
    std::string m_url;
    Options m_options;
    std::shared_ptr<Shared> m_shared;
    workpool::WorkerThread m_thread;
};

} // namespace videotest
