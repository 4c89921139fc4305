// Damaged media: how much of a seeded set of damaged files our audio file
// decoder plays, against what the ffmpeg tool decodes from the same files.
//
//   hvx_bench_damaged_media <folder> <seeds>
//
// Makes a clean clip per format in <folder>, then damaged copies of each:
// <seeds> copies for each seeded damage (random bursts, bit flips, zeroed
// blocks, a spliced chunk), three truncations and a damaged header. Each copy
// is decoded by our decoder (48 kHz stereo float) and by the ffmpeg tool
// (-ac 2 -ar 48000 -f f32le). Prints one line per format, the totals, and
// last the headline: our frames without the silence that replaced skipped
// packets over the tool's, summed over every file. HVX_BENCH_VERBOSE=1 adds a
// line per file.
#include "engine/codec/AudioDecoder.h"
#include "engine/logging/Log.h"
#include "engine/rt/SpscRing.h"
#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::int64_t kClipMs = 10000;
// A file that takes longer than this to decode counts as a hang.
constexpr double kSlowSeconds = 10.0;

struct Ours
{
    bool opened = false;
    bool ended = false; // read to its end without a failure
    std::string error;
    std::int64_t frames = 0; // written, silence included
    std::int64_t filled = 0;
    std::uint64_t skipped = 0;
    double seconds = 0.0;
};

void quietSink(void *, logging::Level, const char *, const char *) {}

Ours decodeOurs(const std::string &path)
{
    Ours result;
    const auto started = std::chrono::steady_clock::now();
    codec::AudioDecoder decoder;
    result.opened = decoder.open(path, kRate, kChannels);
    if (!result.opened) {
        result.error = decoder.lastError();
    } else {
        rt::SpscRing ring(kChannels, 8192);
        std::vector<float> left(8192);
        std::vector<float> right(8192);
        float *planes[] = {left.data(), right.data()};
        for (;;) {
            if (!decoder.pump(&ring, 8192)) {
                result.error = decoder.lastError();
                break;
            }
            const std::uint64_t available = ring.available();
            ring.read(planes, available);
            result.frames += static_cast<std::int64_t>(available);
            if (decoder.exhausted() && ring.available() == 0) {
                result.ended = true;
                break;
            }
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > kSlowSeconds) {
                result.error = "no end after the time limit";
                break;
            }
        }
        result.filled = static_cast<std::int64_t>(decoder.framesFilled());
        result.skipped = decoder.skippedPackets();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

struct Totals
{
    int files = 0;
    int openFailures = 0;     // ours could not open the file
    int decodeFailures = 0;   // ours gave up during the decode
    int ffmpegMostly = 0;     // files the tool decodes to at least 90 % of the clean clip
    int failedOfMostly = 0;   // of those, files ours gave up on
    std::int64_t ours = 0;    // without the silence fill
    std::int64_t filled = 0;
    std::int64_t reference = 0;
    std::uint64_t skipped = 0;
    double slowest = 0.0;

    void add(const Ours &o, std::int64_t ffmpegFrames, std::int64_t cleanFrames)
    {
        ++files;
        openFailures += o.opened ? 0 : 1;
        decodeFailures += o.opened && !o.ended ? 1 : 0;
        ours += o.frames - o.filled;
        filled += o.filled;
        reference += std::max<std::int64_t>(ffmpegFrames, 0);
        skipped += o.skipped;
        slowest = std::max(slowest, o.seconds);
        if (ffmpegFrames * 10 >= cleanFrames * 9) {
            ++ffmpegMostly;
            failedOfMostly += o.ended ? 0 : 1;
        }
    }

    void print(const char *label) const
    {
        std::printf("%-11s files %4d  open failed %3d  gave up %3d (of %3d the tool decodes to 90 %%: %3d)  "
                    "skipped packets %6llu  frames ours %10lld  silence %8lld  ffmpeg %10lld  ratio %.4f  "
                    "slowest %.3f s\n",
                    label, files, openFailures, decodeFailures, ffmpegMostly, failedOfMostly,
                    static_cast<unsigned long long>(skipped), static_cast<long long>(ours),
                    static_cast<long long>(filled), static_cast<long long>(reference),
                    reference > 0 ? static_cast<double>(ours) / static_cast<double>(reference) : 0.0, slowest);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <seeds>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int seeds = std::max(1, std::atoi(argv[2]));
    const char *verboseText = std::getenv("HVX_BENCH_VERBOSE");
    const bool verbose = verboseText && *verboseText && std::string(verboseText) != "0";
    // Both decoders report every damaged packet on their own log; the
    // totals are what counts here.
    av_log_set_level(AV_LOG_QUIET);
    logging::setLogSink(&quietSink, nullptr);

    const std::vector<fixtures::Damage> seeded = {fixtures::Damage::RandomBursts, fixtures::Damage::BitFlips,
                                                  fixtures::Damage::ZeroedBlocks, fixtures::Damage::SplicedChunk};
    Totals all;
    int slowFiles = 0;
    for (const fixtures::MediaFormat format : fixtures::allMediaFormats()) {
        fixtures::ToneSpec spec;
        spec.format = format;
        spec.durationMs = kClipMs;
        spec.sampleRate = format == fixtures::MediaFormat::Mp3 ? 44100 : kRate;
        std::string error;
        const std::string clean = fixtures::makeToneFile(folder, spec, &error);
        if (clean.empty()) {
            std::fprintf(stderr, "cannot make the %s clip: %s\n", fixtures::mediaFormatLabel(format), error.c_str());
            return 1;
        }
        const std::int64_t cleanFrames = fixtures::ffmpegDecodedFrames(clean, kRate, kChannels, &error);
        if (cleanFrames <= 0) {
            std::fprintf(stderr, "the ffmpeg tool cannot decode %s: %s\n", clean.c_str(), error.c_str());
            return 1;
        }

        // Every damaged copy of this format: (name, how to make it).
        struct Copy
        {
            std::string name;
            fixtures::Damage damage;
            std::uint32_t seed;
            int keepPercent; // for truncations
        };
        std::vector<Copy> copies;
        for (const fixtures::Damage damage : seeded)
            for (int seed = 1; seed <= seeds; ++seed)
                copies.push_back({std::string(fixtures::damageLabel(damage)) + "-" + std::to_string(seed), damage,
                                  static_cast<std::uint32_t>(seed), 0});
        copies.push_back({"zeroed_header", fixtures::Damage::ZeroedHeader, 0, 0});
        for (const int keep : {40, 60, 80})
            copies.push_back({"truncated-" + std::to_string(keep), fixtures::Damage::Truncated, 0, keep});

        Totals totals;
        for (const Copy &copy : copies) {
            const std::string path = folder + "/damaged-" + fixtures::mediaFormatLabel(format) + "-" + copy.name
                                     + "." + fixtures::mediaFormatExtension(format);
            bool made = false;
            if (copy.damage == fixtures::Damage::Truncated) {
                std::error_code ec;
                std::filesystem::copy_file(clean, path, std::filesystem::copy_options::overwrite_existing, ec);
                const std::uintmax_t size = std::filesystem::file_size(path, ec);
                made = !ec && fixtures::truncateFile(path, size * static_cast<std::uintmax_t>(copy.keepPercent) / 100);
            } else {
                made = fixtures::makeDamagedCopy(clean, path, copy.damage, copy.seed);
            }
            if (!made) {
                std::fprintf(stderr, "cannot make %s\n", path.c_str());
                return 1;
            }
            const Ours ours = decodeOurs(path);
            const std::int64_t reference = fixtures::ffmpegDecodedFrames(path, kRate, kChannels);
            if (ours.seconds > kSlowSeconds) {
                ++slowFiles;
                std::printf("slow: %s took %.1f s\n", path.c_str(), ours.seconds);
            }
            if (verbose)
                std::printf("  %s: %s, frames %lld, silence %lld, skipped %llu, ffmpeg %lld%s%s\n", path.c_str(),
                            !ours.opened ? "open failed" : ours.ended ? "ended" : "gave up",
                            static_cast<long long>(ours.frames - ours.filled), static_cast<long long>(ours.filled),
                            static_cast<unsigned long long>(ours.skipped), static_cast<long long>(reference),
                            ours.error.empty() ? "" : ": ", ours.error.c_str());
            totals.add(ours, reference, cleanFrames);
            all.add(ours, reference, cleanFrames);
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
        totals.print(fixtures::mediaFormatLabel(format));
    }
    all.print("all");
    std::printf("files slower than %.0f s: %d\n", kSlowSeconds, slowFiles);
    std::printf("damaged media frames decoded vs ffmpeg: %.4f\n",
                all.reference > 0 ? static_cast<double>(all.ours) / static_cast<double>(all.reference) : 0.0);
    return slowFiles == 0 ? 0 : 1;
}
