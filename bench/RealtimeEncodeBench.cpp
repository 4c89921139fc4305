// Times the live H.264 encoder at 1080p60: decodes the first 60 pictures of
// a clip into NV12 once, then feeds 1200 of them (cycled) to a VideoEncoder
// at 1920x1080, 60 fps, 12 Mbit/s, key frame every 60 pictures, hardware
// preference Auto, and times every encode call on the wall clock.
//
//   hvx_bench_realtime_encode <clip>

#include "engine/codec/Demuxer.h"
#include "engine/codec/SwsFallback.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoEncoder.h"
#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kPictures = 60;
constexpr int kCalls = 1200;
constexpr double kFramePeriodMs = 1000.0 / kFps;

struct Nv12Picture
{
    std::vector<std::uint8_t> bytes; // luma rows then chroma rows, stride = width
};

bool decodePictures(const std::string &path, std::vector<Nv12Picture> *pictures, std::string *error)
{
    codec::Demuxer demuxer;
    if (!demuxer.open(path) || demuxer.videoStream().index < 0) {
        *error = demuxer.lastError().empty() ? "no video stream" : demuxer.lastError();
        return false;
    }
    codec::VideoDecoder decoder;
    if (!decoder.open(demuxer.formatContext(), demuxer.videoStream(), codec::HardwarePreference::Software, false)) {
        *error = decoder.lastError();
        return false;
    }
    AVPacket *packet = av_packet_alloc();
    codec::VideoFrameRef frame;
    codec::SwsFallback fallback;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;
    bool endSent = false;
    while (int(pictures->size()) < kPictures) {
        const int received = decoder.receiveFrame(&frame);
        if (received == codec::VideoDecoder::kFrame) {
            if (frame.frame->width != kWidth || frame.frame->height != kHeight
                || !fallback.toNv12(frame.frame, luma, chroma)) {
                *error = "the clip's pictures do not convert to 1920x1080 NV12";
                break;
            }
            Nv12Picture picture;
            picture.bytes = luma;
            picture.bytes.insert(picture.bytes.end(), chroma.begin(), chroma.end());
            pictures->push_back(std::move(picture));
            continue;
        }
        if (received == codec::VideoDecoder::kError) {
            *error = decoder.lastError();
            break;
        }
        if (endSent)
            break;
        if (decoder.heldPacketCount() > 0)
            continue;
        if (!demuxer.readPacket(packet)) {
            endSent = decoder.sendEndOfStream();
            if (!endSent) {
                *error = decoder.lastError();
                break;
            }
            continue;
        }
        const bool sent = packet->stream_index != demuxer.videoStream().index || decoder.sendPacket(packet);
        av_packet_unref(packet);
        if (!sent) {
            *error = decoder.lastError();
            break;
        }
    }
    av_packet_free(&packet);
    if (error->empty() && int(pictures->size()) < kPictures)
        *error = "the clip has fewer than 60 pictures";
    return error->empty();
}

double percentile(const std::vector<double> &sorted, double fraction)
{
    const std::size_t index = std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <clip>\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR); // the encoder's statistics lines are not ours to print

    std::vector<Nv12Picture> pictures;
    std::string error;
    if (!decodePictures(argv[1], &pictures, &error)) {
        std::fprintf(stderr, "decode failed: %s\n", error.c_str());
        return 1;
    }

    codec::VideoEncoderConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.fps = kFps;
    config.bitrate = 12000000;
    config.gop = 60;
    config.preference = codec::HardwarePreference::Auto;
    codec::VideoEncoder encoder;
    if (!encoder.open(config)) {
        std::fprintf(stderr, "open failed: %s\n", encoder.lastError().c_str());
        return 1;
    }

    std::vector<double> callsMs;
    callsMs.reserve(kCalls);
    codec::EncodedUnit unit;
    std::size_t bytes = 0;
    for (int call = 0; call < kCalls; ++call) {
        const Nv12Picture &picture = pictures[std::size_t(call % kPictures)];
        const std::int64_t ptsNs = std::int64_t(call) * 1000000000LL / kFps;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = encoder.encode(picture.bytes.data(), codec::SourcePixels::Nv12, kWidth, kHeight,
                                       std::size_t(kWidth), ptsNs, false, &unit);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "encode failed at %d: %s\n", call, encoder.lastError().c_str());
            return 1;
        }
        bytes += unit.bytes.size();
        callsMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::vector<codec::EncodedUnit> rest;
    encoder.drain(&rest);

    std::vector<double> sorted = callsMs;
    std::sort(sorted.begin(), sorted.end());
    const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / double(sorted.size());
    const auto late = std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > kFramePeriodMs; });
    std::printf("encoder: %s%s%s\n", encoder.encoderName().c_str(), encoder.fallbackReason().empty() ? "" : ", passed over: ",
                encoder.fallbackReason().c_str());
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("calls: %d at 1920x1080, 60 fps, 12 Mbit/s, gop 60 (%.1f Mbit/s produced)\n", kCalls,
                double(bytes) * 8.0 / (double(kCalls) / kFps) / 1e6);
    std::printf("encode call ms: mean %.3f, p50 %.3f, p99 %.3f, max %.3f\n", mean, percentile(sorted, 0.5),
                percentile(sorted, 0.99), sorted.back());
    std::printf("calls longer than the frame period (%.3f ms): %lld\n", kFramePeriodMs, static_cast<long long>(late));
    std::printf("realtime encode p99 ms at 1080p60: %.3f\n", percentile(sorted, 0.99));
    return 0;
}
