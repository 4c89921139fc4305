#include "tests/engine/videoengine/support/AvInputProducer.h"

#include "engine/codec/Demuxer.h"
#include "engine/codec/AudioBlockDecoder.h"
#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/MaskCredentials.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/videoengine/LiveFrameSink.h"
#include "tests/engine/videoengine/support/StampLine.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include <time.h>

namespace videotest {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr int kVideoLine = 0;
constexpr int kAudioLine = 1;

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t threadCpuNs()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
}

// Addresses can carry passphrases; status texts are shown and logged.
std::string masked(const std::string &url)
{
    char out[1024];
    codec::detail::maskCredentials(url.c_str(), out, sizeof out);
    return out;
}

// A path, or a "file:" URL: local media, read at its own pace.
bool isLocal(const std::string &url)
{
    return url.find("://") == std::string::npos || url.rfind("file:", 0) == 0;
}

} // namespace

// Owned jointly by the producer and its thread, so a thread left behind
// touches nothing of a producer that is gone.
struct AvInputProducer::Shared
{
    std::atomic<bool> stopping{false};

    // Every call into the sink holds the gate; stop() closes it.
    std::mutex gate;
    videoengine::LiveFrameSink *sink = nullptr;
    bool closed = false;

    std::mutex waitMutex;
    std::condition_variable wake;

    std::atomic<std::int64_t> pictures{0};
    std::atomic<std::int64_t> audioBlocks{0};
    std::atomic<std::int64_t> discontinuities{0};
    std::atomic<std::int64_t> opens{0};
    std::atomic<std::int64_t> cpuNs{0};

    template <typename Call>
    void deliver(Call &&call)
    {
        std::lock_guard lock(gate);
        if (!closed && sink)
            call(*sink);
    }

    void report(videoengine::ProducerStatus status, const std::string &text,
                codec::PlaybackReason reason = codec::PlaybackReason::None)
    {
        deliver([&](videoengine::LiveFrameSink &s) { s.onStatus(status, text, reason); });
    }

    // Waits until `deadlineNs` on the steady clock; false when stopped.
    bool sleepUntil(std::int64_t deadlineNs)
    {
        std::unique_lock lock(waitMutex);
        while (!stopping.load(std::memory_order_acquire)) {
            const std::int64_t left = deadlineNs - steadyNs();
            if (left <= 0)
                return true;
            wake.wait_for(lock, std::chrono::nanoseconds(left));
        }
        return false;
    }

    bool stopped() const { return stopping.load(std::memory_order_acquire); }
};

namespace {

using Shared = AvInputProducer::Shared;
using videoengine::ProducerStatus;

struct StreamClock
{
    std::int64_t num = 0;
    std::int64_t den = 1;
    int wrapBits = 64;
};

StreamClock clockOf(const AVFormatContext *context, int index)
{
    if (!context || index < 0 || index >= static_cast<int>(context->nb_streams))
        return {};
    const AVStream *stream = context->streams[index];
    return {stream->time_base.num, stream->time_base.den, stream->pts_wrap_bits};
}

// One connection: open, read and decode until the input fails or the
// producer stops.
class Session
{
public:
    Session(Shared &shared, const std::string &url, const AvInputProducer::Options &options, StampLine &line,
            bool &everLive)
        : m_shared(shared), m_url(url), m_options(options), m_line(line), m_everLive(everLive)
    {
    }

    // False when the input could not be opened; the reason is reported.
    bool open()
    {
        codec::OpenOptions open;
        open.live = !isLocal(m_url);
        open.openTimeoutNs = open.live ? m_options.openTimeoutNs : 0;
        open.readTimeoutNs = open.live ? m_options.readTimeoutNs : 0;
        Shared *shared = &m_shared;
        open.interrupt = [shared] { return shared->stopped(); };
        if (!m_demuxer.open(m_url, open))
            return fail("could not open " + masked(m_url) + ": " + m_demuxer.lastError());
        const codec::StreamInfo &video = m_demuxer.videoStream();
        if (video.index < 0)
            return fail("no picture stream in " + masked(m_url));
        if (!m_video.open(m_demuxer.formatContext(), video, codec::HardwarePreference::Software, true))
            return fail("could not decode the pictures of " + masked(m_url) + ": " + m_video.lastError());
        if (m_demuxer.audioStream().index >= 0 &&
            !m_audio.open(m_demuxer.formatContext(), m_demuxer.audioStream()))
            m_shared.deliver([&](videoengine::LiveFrameSink &s) { s.onDropped(m_audio.lastError()); });
        m_periodNs = video.frameRate > 0.0 ? std::llround(1e9 / video.frameRate) : 0;
        m_videoClock = clockOf(m_demuxer.formatContext(), video.index);
        m_audioClock = clockOf(m_demuxer.formatContext(), m_demuxer.audioStream().index);
        m_pace = isLocal(m_url);
        m_shared.opens.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Reads until the input ends or fails (reported) or the producer stops.
    void run()
    {
        codec::OwnedPacket packet(av_packet_alloc());
        if (!packet)
            return;
        m_liveReported = false;
        while (!m_shared.stopped()) {
            if (!m_demuxer.readPacket(packet.get())) {
                if (m_shared.stopped())
                    return;
                if (m_demuxer.lastRead() == codec::ReadOutcome::EndOfInput)
                    drain();
                const std::string reason = m_demuxer.lastRead() == codec::ReadOutcome::EndOfInput
                                               ? "end of input " + masked(m_url)
                                               : m_demuxer.lastError();
                m_shared.report(m_everLive ? ProducerStatus::Interrupted : ProducerStatus::Failed, reason,
                                m_everLive ? codec::PlaybackReason::None : codec::PlaybackReason::NoFrame);
                return;
            }
            if (m_pace && !pace(*packet))
                return;
            if (packet->stream_index == m_demuxer.videoStream().index)
                decodePicture(*packet);
            else if (packet->stream_index == m_demuxer.audioStream().index && m_audio.isOpen())
                decodeSound(packet.get());
        }
    }

private:
    bool fail(const std::string &reason)
    {
        m_shared.report(m_everLive ? ProducerStatus::Interrupted : ProducerStatus::Failed, reason,
                        codec::PlaybackReason::OpenFailed);
        return false;
    }

    // Holds a local file's packet back until its time, measured from the
    // first packet of this pass.
    bool pace(const AVPacket &packet)
    {
        const std::int64_t stamp = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
        if (stamp == AV_NOPTS_VALUE)
            return true;
        const StreamClock clock = clockOf(m_demuxer.formatContext(), packet.stream_index);
        if (clock.num <= 0 || clock.den <= 0)
            return true;
        const std::int64_t ns =
            static_cast<std::int64_t>(static_cast<__int128>(stamp) * clock.num * kSecondNs / clock.den);
        if (m_paceStartWallNs < 0) {
            m_paceStartWallNs = steadyNs();
            m_paceStartNs = ns;
        }
        return m_shared.sleepUntil(m_paceStartWallNs + (ns - m_paceStartNs));
    }

    std::int64_t place(int line, std::int64_t stamp, const StreamClock &clock, std::int64_t expectedStepNs)
    {
        if (stamp == AV_NOPTS_VALUE)
            return videoengine::kNoSourceNs;
        const StampLine::Placed placed =
            m_line.place(line, stamp, clock.num, clock.den, clock.wrapBits, expectedStepNs);
        if (placed.broke) {
            m_shared.discontinuities.fetch_add(1, std::memory_order_relaxed);
            m_shared.deliver([](videoengine::LiveFrameSink &s) { s.onDiscontinuity(); });
        }
        return placed.ns;
    }

    // At the end of a file: what the decoders still hold.
    void drain()
    {
        if (m_video.sendEndOfStream())
            receivePictures();
        if (m_audio.isOpen())
            decodeSound(nullptr);
    }

    void decodePicture(const AVPacket &packet)
    {
        if (!m_video.sendPacket(&packet)) {
            m_shared.deliver([&](videoengine::LiveFrameSink &s) { s.onDropped(m_video.lastError()); });
            m_video.flush();
            return;
        }
        receivePictures();
    }

    void receivePictures()
    {
        for (;;) {
            codec::VideoFrameRef picture;
            const int got = m_video.receiveFrame(&picture);
            if (got == codec::VideoDecoder::kError) {
                m_shared.deliver([&](videoengine::LiveFrameSink &s) { s.onDropped(m_video.lastError()); });
                m_video.flush();
                return;
            }
            if (got != codec::VideoDecoder::kFrame)
                break;
            deliverPicture(std::move(picture));
        }
    }

    void deliverPicture(codec::VideoFrameRef picture)
    {
        videoengine::LiveFrame frame;
        frame.sourceNs = place(kVideoLine, picture.frame->best_effort_timestamp, m_videoClock, m_periodNs);
        frame.periodNs = m_periodNs;
        frame.frame = std::move(picture);
        if (!m_liveReported) {
            m_liveReported = true;
            m_everLive = true;
            m_shared.report(ProducerStatus::Live, masked(m_url));
        }
        m_shared.deliver([&](videoengine::LiveFrameSink &s) { s.onFrame(std::move(frame)); });
        m_shared.pictures.fetch_add(1, std::memory_order_relaxed);
        m_shared.cpuNs.store(threadCpuNs(), std::memory_order_relaxed);
    }

    // A null packet drains the decoder.
    void decodeSound(const AVPacket *packet)
    {
        const bool ok = m_audio.decode(packet, [&](const codec::AudioBlockDecoder::Block &block) {
            if (block.frames < 1 || block.channels < 1 || block.sampleRate < 1)
                return;
            videoengine::LiveAudio audio;
            audio.channels = block.planes;
            audio.channelCount = block.channels;
            audio.frames = block.frames;
            audio.sampleRate = block.sampleRate;
            audio.sourceNs = place(kAudioLine, block.pts, m_audioClock,
                                   static_cast<std::int64_t>(block.frames) * kSecondNs / block.sampleRate);
            m_shared.deliver([&](videoengine::LiveFrameSink &s) { s.onAudio(audio); });
            m_shared.audioBlocks.fetch_add(1, std::memory_order_relaxed);
        });
        if (!ok)
            m_shared.deliver([&](videoengine::LiveFrameSink &s) { s.onDropped(m_audio.lastError()); });
    }

    Shared &m_shared;
    const std::string &m_url;
    const AvInputProducer::Options &m_options;
    StampLine &m_line;
    bool &m_everLive;

    // Declared before the decoders, which borrow its container.
    codec::Demuxer m_demuxer;
    codec::VideoDecoder m_video;
    codec::AudioBlockDecoder m_audio;
    std::int64_t m_periodNs = 0;
    StreamClock m_videoClock;
    StreamClock m_audioClock;
    bool m_pace = false;
    std::int64_t m_paceStartWallNs = -1;
    std::int64_t m_paceStartNs = 0;
    bool m_liveReported = false;
};

void receive(const std::shared_ptr<Shared> &shared, const std::string &url, const AvInputProducer::Options &options)
{
    shared->report(ProducerStatus::Connecting, masked(url));
    StampLine line;
    bool everLive = false;
    bool firstOpen = true;
    while (!shared->stopped()) {
        const std::int64_t attemptNs = steadyNs();
        {
            Session session(*shared, url, options, line, everLive);
            if (session.open()) {
                // A new connection starts a new time line.
                if (!firstOpen) {
                    line.reset();
                    shared->discontinuities.fetch_add(1, std::memory_order_relaxed);
                    shared->deliver([](videoengine::LiveFrameSink &s) { s.onDiscontinuity(); });
                }
                firstOpen = false;
                session.run();
            }
        }
        if (!shared->sleepUntil(attemptNs + options.reopenIntervalNs))
            return;
    }
}

} // namespace

AvInputProducer::AvInputProducer(std::string url) : AvInputProducer(std::move(url), Options{}) {}

AvInputProducer::AvInputProducer(std::string url, Options options)
    : m_url(std::move(url)), m_options(options), m_shared(std::make_shared<Shared>())
{
}

AvInputProducer::~AvInputProducer()
{
    stop();
}

bool AvInputProducer::start(videoengine::LiveFrameSink &sink)
{
    if (m_thread.joinable() || m_shared->stopped())
        return false;
    {
        std::lock_guard lock(m_shared->gate);
        m_shared->sink = &sink;
    }
    if (m_url.empty()) {
        m_shared->report(ProducerStatus::Failed, "no input address given", codec::PlaybackReason::OpenFailed);
        return false;
    }
    try {
        m_thread = workpool::WorkerThread(
            [shared = m_shared, url = m_url, options = m_options] { receive(shared, url, options); });
    } catch (const std::system_error &error) {
        m_shared->report(ProducerStatus::Failed, std::string("could not start the input thread: ") + error.what(),
                         codec::PlaybackReason::OpenFailed);
        return false;
    }
    return true;
}

void AvInputProducer::stop()
{
    {
        std::lock_guard lock(m_shared->waitMutex);
        m_shared->stopping.store(true, std::memory_order_release);
    }
    m_shared->wake.notify_all();
    {
        // Waits for a call in progress; none follows.
        std::lock_guard lock(m_shared->gate);
        m_shared->closed = true;
        m_shared->sink = nullptr;
    }
    if (!m_thread.joinable())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(m_options.stopWaitNs);
    if (!m_thread.joinUntil(deadline))
        m_thread.leaveBehind();
}

AvInputProducer::Counters AvInputProducer::counters() const
{
    return counterReader()();
}

std::function<AvInputProducer::Counters()> AvInputProducer::counterReader() const
{
    return [shared = m_shared] {
        Counters counters;
        counters.pictures = shared->pictures.load(std::memory_order_relaxed);
        counters.audioBlocks = shared->audioBlocks.load(std::memory_order_relaxed);
        counters.discontinuities = shared->discontinuities.load(std::memory_order_relaxed);
        counters.opens = shared->opens.load(std::memory_order_relaxed);
        counters.threadCpuNs = shared->cpuNs.load(std::memory_order_relaxed);
        return counters;
    };
}

} // namespace videotest
