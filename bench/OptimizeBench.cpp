// One Optimize transcode of the file given, as bench/optimize-vs-ffmpeg runs
// it: 45 dB, 3 rates per rung, no path gate, no progress callback. Prints
// the result and the wall time in seconds as its last line.
#include "engine/codec/TranscodeForPlayback.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source> <destination>\n", argv[0]);
        return 2;
    }
    codec::TranscodeOptions options;
    options.minPsnrDb = 45.0;
    options.ratesPerRung = 3;
    options.checkPlaybackPath = false;
    const auto start = std::chrono::steady_clock::now();
    const codec::TranscodeResult result = codec::transcodeForPlayback(argv[1], argv[2], options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("status %s, encoder %s, bitrate %lld, attempts %d, frames %lld, worst Y/U/V %.2f/%.2f/%.2f dB%s%s\n",
                codec::transcodeStatusName(result.status), result.encoder.c_str(),
                static_cast<long long>(result.bitrate), result.attempts, static_cast<long long>(result.frames),
                result.worstY, result.worstU, result.worstV, result.message.empty() ? "" : ", ",
                result.message.c_str());
    std::printf("seconds: %.3f\n", seconds);
    return result.status == codec::TranscodeStatus::Ok ? 0 : 1;
}
