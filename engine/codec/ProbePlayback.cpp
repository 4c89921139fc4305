#include "engine/codec/ProbePlayback.h"

#include "engine/codec/ClassifyFrame.h"
#include "engine/codec/Demuxer.h"
#include "engine/codec/StillImage.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"
#include "engine/gpu/GpuSelection.h"
#include "engine/rt/SteadyClock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <limits>
#include <memory>
#include <optional>

namespace codec {

namespace {

constexpr const char *kOutOfTime = "the probe ran out of time";

// A huge budget saturates instead of wrapping into the past.
std::int64_t deadlineAfter(std::int64_t budgetMs)
{
    constexpr std::int64_t kNsPerMs = 1000000;
    const std::int64_t now = rt::steadyNowNs();
    if (budgetMs <= 0)
        return now;
    if (budgetMs > (std::numeric_limits<std::int64_t>::max() - now) / kNsPerMs)
        return std::numeric_limits<std::int64_t>::max();
    return now + budgetMs * kNsPerMs;
}

std::string selectedAdapterName()
{
    const std::optional<gpu::GpuAdapter> adapter = gpu::selectedGpuAdapter();
    return adapter ? adapter->name : std::string();
}

std::string codecName(int codecId)
{
    const char *name = avcodec_get_name(static_cast<AVCodecID>(codecId));
    return name ? name : std::string();
}

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// The stop of a decode that produced no picture: the hardware-only refusal
// when that is what the decoder holds, else no frame.
void stopWithoutPicture(PlaybackVerdict &verdict, const VideoDecoder &decoder)
{
    verdict.reason = decoder.softwareReason() == PlaybackReason::HardwareRequired
                         ? PlaybackReason::HardwareRequired
                         : PlaybackReason::NoFrame;
    verdict.detail = decoder.lastError().empty() ? std::string(detail::reasonSentence(verdict.reason))
                                                 : decoder.lastError();
}

void stopOutOfTime(PlaybackVerdict &verdict)
{
    verdict.reason = PlaybackReason::BudgetExceeded;
    verdict.detail = kOutOfTime;
}

} // namespace

PlaybackVerdict probePlayback(const std::string &file, std::int64_t budgetMs)
{
    PlaybackVerdict verdict;
    verdict.adapter = selectedAdapterName();
    const std::int64_t deadlineNs = deadlineAfter(budgetMs);
    const auto pastDeadline = [deadlineNs] { return rt::steadyNowNs() >= deadlineNs; };

    OpenOptions options;
    options.interrupt = pastDeadline;
    Demuxer demuxer;
    if (!demuxer.open(file, options) || demuxer.videoStream().index < 0) {
        if (pastDeadline()) {
            stopOutOfTime(verdict);
        } else {
            verdict.reason = PlaybackReason::OpenFailed;
            verdict.detail = demuxer.lastError().empty() ? std::string("no video stream") : demuxer.lastError();
        }
        return verdict;
    }

    const StreamInfo &stream = demuxer.videoStream();
    AVFormatContext *context = demuxer.formatContext();
    verdict.codec = codecName(context->streams[stream.index]->codecpar->codec_id);
    const bool still = isStillImage(context, stream.index);

    VideoDecoder decoder;
    if (!decoder.open(context, stream, still ? HardwarePreference::Software : HardwarePreference::Auto, false)) {
        verdict.reason = decoder.softwareReason() == PlaybackReason::HardwareRequired
                             ? PlaybackReason::HardwareRequired
                             : PlaybackReason::OpenFailed;
        verdict.detail = decoder.lastError();
        return verdict;
    }

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) {
        verdict.reason = PlaybackReason::NoFrame;
        verdict.detail = "av_packet_alloc failed";
        return verdict;
    }
    VideoFrameRef frame;
    bool endSent = false;
    for (;;) {
        if (pastDeadline()) {
            stopOutOfTime(verdict);
            return verdict;
        }
        const int received = decoder.receiveFrame(&frame);
        if (received == 0)
            break;
        if (received != 1 || endSent) {
            stopWithoutPicture(verdict, decoder);
            return verdict;
        }
        // A packet the codec has not taken yet is offered again by the next
        // receive; reading more would only pile them up behind it.
        if (decoder.heldPacketCount() > 0)
            continue;
        if (!demuxer.readPacket(packet.get())) {
            if (demuxer.lastRead() == ReadOutcome::Interrupted) {
                stopOutOfTime(verdict);
                return verdict;
            }
            if (!decoder.sendEndOfStream()) {
                stopWithoutPicture(verdict, decoder);
                return verdict;
            }
            endSent = true;
            continue;
        }
        const bool ours = packet->stream_index == stream.index;
        const bool sent = ours && decoder.sendPacket(packet.get());
        av_packet_unref(packet.get());
        if (ours && !sent) {
            stopWithoutPicture(verdict, decoder);
            return verdict;
        }
    }

    verdict = classifyFrame(frame, decoder);
    if (still)
        markStill(verdict);
    return verdict;
}

} // namespace codec
