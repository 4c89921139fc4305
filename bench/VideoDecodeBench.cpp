// Decodes the video of a file through the engine's demuxer and video decoder
// and converts every picture to NV12 as the video engine does before frames
// reach the renderer, on 2 decoder threads; counts allocations per frame
// against a bare FFmpeg decode loop with the same threads.
//
//   hvx_bench_video_decode time <file>         one timed decode
//   hvx_bench_video_decode allocations <file>  allocation counts of both loops

#include "bench/AllocationCounter.h"
#include "engine/codec/Demuxer.h"
#include "engine/codec/SwsFallback.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
}

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The decoder sizes its thread pool from the processor count; the comparison
// runs both sides on this many.
constexpr int kDecoderThreads = 2;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

struct OursResult
{
    bool ok = false;
    std::string error;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
    double seconds = 0.0;    // wall time, open to end
    double cpuSeconds = 0.0; // user and system time of the process, open to end
};

// Opens (not counted), then decodes to the end, converting each picture into
// a new NV12 frame reference that replaces the previous one, as a source does
// when it hands frames on.
OursResult decodeWithEngine(const std::string &path, bool countAllocations)
{
    OursResult result;
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    codec::Demuxer demuxer;
    if (!demuxer.open(path) || demuxer.videoStream().index < 0) {
        result.error = demuxer.lastError().empty() ? "no video stream" : demuxer.lastError();
        return result;
    }
    codec::VideoDecoder decoder;
    if (!decoder.open(demuxer.formatContext(), demuxer.videoStream(), codec::HardwarePreference::Software, false)) {
        result.error = decoder.lastError();
        return result;
    }
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    codec::VideoFrameRef frame;
    codec::VideoFrameRef nv12;
    codec::SwsFallback fallback;
    const int videoIndex = demuxer.videoStream().index;
    bool endSent = false;

    if (countAllocations)
        bench::startCountingAllocations();
    for (;;) {
        const int received = decoder.receiveFrame(&frame);
        if (received == codec::VideoDecoder::kFrame) {
            if (!fallback.toNv12Frame(frame, nv12)) {
                result.error = "NV12 conversion failed";
                break;
            }
            ++result.frames;
            continue;
        }
        if (received == codec::VideoDecoder::kError) {
            result.error = decoder.lastError();
            break;
        }
        if (endSent)
            break;
        if (decoder.heldPacketCount() > 0)
            continue;
        if (!demuxer.readPacket(packet.get())) {
            if (!decoder.sendEndOfStream()) {
                result.error = decoder.lastError();
                break;
            }
            endSent = true;
            continue;
        }
        const bool ours = packet->stream_index == videoIndex;
        const bool sent = !ours || decoder.sendPacket(packet.get());
        av_packet_unref(packet.get());
        if (!sent) {
            result.error = decoder.lastError();
            break;
        }
    }
    if (countAllocations)
        result.allocations = bench::stopCountingAllocations();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = processCpuSeconds() - cpuStart;
    result.ok = result.error.empty();
    return result;
}

struct BareResult
{
    bool ok = false;
    std::string error;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
};

// The least a decode can do: read packets, decode the video ones, drop the
// frames. Opening is not counted.
BareResult decodeBare(const std::string &path)
{
    BareResult result;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        result.error = "cannot open " + path;
        return result;
    }
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const AVCodec *decoder = nullptr;
    int stream = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0)
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream >= 0 && decoder) {
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->pkt_timebase = format->streams[stream]->time_base;
        codec->thread_count = kDecoderThreads;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            avcodec_free_context(&codec);
    }
    if (!codec || !packet || !frame) {
        result.error = "cannot open the video decoder";
    } else {
        const auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                ++result.frames;
                av_frame_unref(frame);
            }
        };
        bench::startCountingAllocations();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                // Frame threading takes every packet once a thread is free.
                while (avcodec_send_packet(codec, packet) == AVERROR(EAGAIN))
                    drain();
                drain();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        result.allocations = bench::stopCountingAllocations();
        result.ok = true;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return result;
}

int usage()
{
    std::fprintf(stderr, "usage: hvx_bench_video_decode time|allocations <file>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    const std::string mode = argv[1];
    const std::string path = argv[2];
    av_log_set_level(AV_LOG_ERROR);
    av_cpu_force_count(kDecoderThreads);

    if (mode == "time") {
        const OursResult ours = decodeWithEngine(path, false);
        if (!ours.ok) {
            std::fprintf(stderr, "decode failed: %s\n", ours.error.c_str());
            return 1;
        }
        std::printf("ours_seconds=%.6f cpu_seconds=%.6f frames=%llu\n", ours.seconds, ours.cpuSeconds,
                    static_cast<unsigned long long>(ours.frames));
        return 0;
    }
    if (mode == "allocations") {
        const BareResult bare = decodeBare(path);
        const OursResult ours = decodeWithEngine(path, true);
        if (!bare.ok || !ours.ok) {
            std::fprintf(stderr, "decode failed: %s%s\n", bare.error.c_str(), ours.error.c_str());
            return 1;
        }
        const double frames = static_cast<double>(ours.frames);
        std::printf("frames: bare %llu, ours %llu\n", static_cast<unsigned long long>(bare.frames),
                    static_cast<unsigned long long>(ours.frames));
        std::printf("bare loop allocations: %llu (%.2f per frame)\n",
                    static_cast<unsigned long long>(bare.allocations), bare.allocations / frames);
        std::printf("ours allocations (decode + NV12): %llu (%.2f per frame)\n",
                    static_cast<unsigned long long>(ours.allocations), ours.allocations / frames);
        std::printf("ours minus bare: %.2f allocations per frame\n",
                    (static_cast<double>(ours.allocations) - static_cast<double>(bare.allocations)) / frames);
        return 0;
    }
    return usage();
}
