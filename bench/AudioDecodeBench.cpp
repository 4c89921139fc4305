// Decodes a file to 48 kHz stereo float through the engine's file decoder,
// and counts allocations per packet against a bare FFmpeg decode loop.
//
//   hvx_bench_audio_decode time <file>         one timed decode
//   hvx_bench_audio_decode allocations <file>  allocation counts of both loops

#include "bench/AllocationCounter.h"
#include "engine/codec/AudioDecoder.h"
#include "engine/rt/SpscRing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// About a third of a second at 48 kHz, the order of an engine source ring.
constexpr std::uint64_t kRingFrames = 16384;

struct OursResult
{
    bool ok = false;
    std::string error;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
    double seconds = 0.0;    // wall time, open to end
    double cpuSeconds = 0.0; // user and system time of the process, open to end
};

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Opens the file (not counted), then pumps the decoder into a ring and reads
// the ring dry after each pump, as a device callback would, until the end.
OursResult decodeWithEngine(const std::string &path, bool countAllocations)
{
    OursResult result;
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    codec::AudioDecoder decoder;
    if (!decoder.open(path, kRate, kChannels)) {
        result.error = decoder.lastError();
        return result;
    }
    rt::SpscRing ring(kChannels, kRingFrames);
    std::vector<float> sink(kChannels * ring.capacity);
    float *planes[kChannels] = {sink.data(), sink.data() + ring.capacity};

    if (countAllocations)
        bench::startCountingAllocations();
    while (!decoder.exhausted()) {
        if (!decoder.pump(&ring, ring.capacity)) {
            result.error = decoder.lastError();
            break;
        }
        result.frames += ring.read(planes, ring.capacity);
    }
    result.frames += ring.read(planes, ring.capacity);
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
    std::uint64_t packets = 0;
    std::uint64_t samples = 0;
    std::uint64_t allocations = 0;
};

// The least a decode can do: read packets, decode the audio ones, drop the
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
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream >= 0 && decoder) {
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->pkt_timebase = format->streams[stream]->time_base;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            avcodec_free_context(&codec);
    }
    if (!codec || !packet || !frame) {
        result.error = "cannot open the audio decoder";
    } else {
        const auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                result.samples += static_cast<std::uint64_t>(frame->nb_samples);
                av_frame_unref(frame);
            }
        };
        bench::startCountingAllocations();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                ++result.packets;
                if (avcodec_send_packet(codec, packet) >= 0)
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
    std::fprintf(stderr, "usage: hvx_bench_audio_decode time|allocations <file>\n");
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
        const double packets = static_cast<double>(bare.packets);
        std::printf("packets=%llu\n", static_cast<unsigned long long>(bare.packets));
        std::printf("bare loop allocations: %llu (%.4f per packet)\n",
                    static_cast<unsigned long long>(bare.allocations), bare.allocations / packets);
        std::printf("ours allocations: %llu (%.4f per packet)\n", static_cast<unsigned long long>(ours.allocations),
                    ours.allocations / packets);
        // What ours adds over the whole file; a cost per packet would grow
        // with the packet count.
        std::printf("ours minus bare: %lld allocations over %llu packets\n",
                    static_cast<long long>(ours.allocations) - static_cast<long long>(bare.allocations),
                    static_cast<unsigned long long>(bare.packets));
        return 0;
    }
    return usage();
}
