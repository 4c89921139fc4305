#pragma once

#include "tests/engine/codec/support/MediaFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace codec {
class AudioDecoder;
}

// Helpers shared by the audio decoding tests: a test signal that shows a
// misplaced sample, and a consumer that drains a decoder's ring.
namespace audiotest {

// One folder of generated media for the whole test run, so each fixture is
// made once.
const std::string &fixtureFolder();

// A stereo signal in which no stretch repeats: a rising sweep plus a tone on
// the left, a falling sweep plus another tone on the right, so a seek that
// lands a few samples off or swaps nothing shows up at once.
std::string makeSweepFile(fixtures::MediaFormat format, int sampleRate, std::int64_t durationMs,
                          std::string *error = nullptr);

// A tone fixture in the shared folder.
std::string makeTone(fixtures::MediaFormat format, int sampleRate, std::int64_t durationMs = 3000,
                     int channels = 2, double frequencyHz = 1000.0);

struct Decoded
{
    std::vector<std::vector<float>> channels;
    bool ok = false;
    bool exhausted = false;
    std::string error;

    std::uint64_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Pumps `decoder` into a ring of `ringFrames` and reads the ring dry after
// every pump, until the decoder is exhausted, fails or `maxPumps` pumps
// have been made (a decoder that never ends shows as neither ok nor
// exhausted).
Decoded drain(codec::AudioDecoder &decoder, int channels, std::uint64_t ringFrames = 8192,
              int maxPumps = 200000);

// Opens `path` for `rate` and `channels`, seeks to `seekNs` when it is 0 or
// more, and drains everything.
Decoded decodeFile(const std::string &path, int rate, int channels, std::int64_t seekNs = -1);

// Largest absolute difference between `got` and `reference` starting at
// frame `offset` of the reference, over `frames` frames of every channel.
double maxDifference(const Decoded &got, const Decoded &reference, std::uint64_t offset, std::uint64_t frames);

// Frequency of a steady tone from its rising zero crossings (linearly
// interpolated between samples).
double zeroCrossingFrequency(const std::vector<float> &samples, int sampleRate);

} // namespace audiotest
