#include "tests/engine/codec/AudioTestSupport.h"

#include "engine/codec/AudioDecoder.h"
#include "engine/rt/SpscRing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace audiotest {
namespace {

struct Encoding
{
    fixtures::MediaFormat format;
    std::vector<std::string> arguments;
};

const std::vector<std::string> &encodingFor(fixtures::MediaFormat format)
{
    static const std::vector<Encoding> kEncodings = {
        {fixtures::MediaFormat::Wav, {"-c:a", "pcm_s16le", "-f", "wav"}},
        {fixtures::MediaFormat::Mp3, {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"}},
        {fixtures::MediaFormat::AacMp4, {"-c:a", "aac", "-b:a", "192k", "-f", "mp4"}},
        {fixtures::MediaFormat::Flac, {"-c:a", "flac", "-f", "flac"}},
        {fixtures::MediaFormat::OpusOgg, {"-c:a", "libopus", "-b:a", "128k", "-f", "ogg"}},
        {fixtures::MediaFormat::VorbisOgg, {"-c:a", "libvorbis", "-q:a", "5", "-f", "ogg"}},
    };
    for (const Encoding &encoding : kEncodings) {
        if (encoding.format == format)
            return encoding.arguments;
    }
    return kEncodings.front().arguments;
}

} // namespace

const std::string &fixtureFolder()
{
    static fixtures::TempFolder folder;
    return folder.path();
}

std::string makeSweepFile(fixtures::MediaFormat format, int sampleRate, std::int64_t durationMs, std::string *error)
{
    const std::string name = std::string("sweep-") + fixtures::mediaFormatLabel(format) + "-"
                             + std::to_string(sampleRate) + "-" + std::to_string(durationMs) + "."
                             + fixtures::mediaFormatExtension(format);
    const std::string path = fixtureFolder() + "/" + name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return path;

    const std::string source = "aevalsrc=exprs="
                               "0.25*sin(2*PI*(200*t+300*t*t))+0.1*sin(2*PI*1234.5*t)|"
                               "0.2*sin(2*PI*(3000*t-200*t*t))+0.1*sin(2*PI*777.7*t)"
                               ":c=stereo:s="
                               + std::to_string(sampleRate) + ":d=" + std::to_string(durationMs / 1000) + "."
                               + std::to_string(1000 + durationMs % 1000).substr(1);
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", source};
    const std::vector<std::string> &encoding = encodingFor(format);
    arguments.insert(arguments.end(), encoding.begin(), encoding.end() - 2);
    arguments.insert(arguments.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"});
    arguments.insert(arguments.end(), encoding.end() - 2, encoding.end());
    const std::string partial = path + ".part";
    arguments.push_back(partial);
    if (!fixtures::runFfmpeg(arguments, error))
        return {};
    std::filesystem::rename(partial, path, ec);
    return ec ? std::string() : path;
}

std::string makeTone(fixtures::MediaFormat format, int sampleRate, std::int64_t durationMs, int channels,
                     double frequencyHz)
{
    fixtures::ToneSpec spec;
    spec.format = format;
    spec.sampleRate = sampleRate;
    spec.durationMs = durationMs;
    spec.channels = channels;
    spec.frequencyHz = frequencyHz;
    return fixtures::makeToneFile(fixtureFolder(), spec);
}

Decoded drain(codec::AudioDecoder &decoder, int channels, std::uint64_t ringFrames, int maxPumps)
{
    Decoded result;
    result.channels.resize(static_cast<std::size_t>(channels));
    auto ring = std::make_unique<rt::SpscRing>(channels, ringFrames);
    std::vector<float> scratch(static_cast<std::size_t>(channels) * ring->capacity);
    std::vector<float *> planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        planes[static_cast<std::size_t>(c)] = scratch.data() + static_cast<std::size_t>(c) * ring->capacity;

    for (int pump = 0; pump < maxPumps; ++pump) {
        const bool pumped = decoder.pump(ring.get(), ring->capacity);
        const std::uint64_t got = ring->read(planes.data(), ring->capacity);
        for (int c = 0; c < channels; ++c)
            result.channels[static_cast<std::size_t>(c)].insert(result.channels[static_cast<std::size_t>(c)].end(),
                                                                planes[static_cast<std::size_t>(c)],
                                                                planes[static_cast<std::size_t>(c)] + got);
        if (!pumped) {
            result.error = decoder.lastError();
            return result;
        }
        if (decoder.exhausted() && ring->available() == 0) {
            result.ok = true;
            result.exhausted = true;
            return result;
        }
    }
    result.error = "decoder did not end";
    return result;
}

Decoded decodeFile(const std::string &path, int rate, int channels, std::int64_t seekNs)
{
    codec::AudioDecoder decoder;
    if (!decoder.open(path, rate, channels)) {
        Decoded failed;
        failed.error = decoder.lastError();
        return failed;
    }
    if (seekNs >= 0 && !decoder.seek(seekNs)) {
        Decoded failed;
        failed.error = decoder.lastError();
        return failed;
    }
    return drain(decoder, channels);
}

double maxDifference(const Decoded &got, const Decoded &reference, std::uint64_t offset, std::uint64_t frames)
{
    double worst = 0.0;
    for (std::size_t c = 0; c < got.channels.size() && c < reference.channels.size(); ++c) {
        for (std::uint64_t i = 0; i < frames; ++i) {
            const double a = i < got.channels[c].size() ? got.channels[c][i] : 0.0;
            const double b = offset + i < reference.channels[c].size() ? reference.channels[c][offset + i] : 0.0;
            worst = std::max(worst, std::abs(a - b));
        }
    }
    return worst;
}

double zeroCrossingFrequency(const std::vector<float> &samples, int sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double fraction = samples[i - 1] / (samples[i - 1] - samples[i]);
            const double at = static_cast<double>(i - 1) + fraction;
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    if (crossings == 0)
        return 0.0;
    return crossings * sampleRate / (last - first);
}

} // namespace audiotest
