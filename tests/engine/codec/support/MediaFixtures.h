#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Generated media for codec tests. Every fixture is made on the spot with the
// `ffmpeg` command-line tool (no downloaded media), so its length, rate and
// tone are known exactly, and damaged copies are made with a seeded corrupter
// so a failing case can be replayed byte for byte.
//
// Typical use:
//
//     fixtures::TempFolder folder;                       // removed at scope end
//     fixtures::ToneSpec spec;                           // 48 kHz stereo 3 s 1 kHz WAV
//     spec.format = fixtures::MediaFormat::Flac;
//     std::string error;
//     const std::string path = fixtures::makeToneFile(folder.path(), spec, &error);
//     ASSERT_FALSE(path.empty()) << error;
//     const std::string bad = folder.file("bad.flac");
//     ASSERT_TRUE(fixtures::makeDamagedCopy(path, bad, fixtures::Damage::RandomBursts));
//
// Plain C++ (no Qt); nothing here throws.
namespace fixtures {

enum class MediaFormat {
    Wav,     // 16-bit PCM in WAV
    Mp3,     // MP3 (LAME) with its gapless header, so decoders trim to the exact length
    AacMp4,  // AAC (FFmpeg's encoder) in MP4; decodes up to one AAC frame (1024) longer
    Flac,    // FLAC
    OpusOgg, // Opus in Ogg; always stored at 48000 Hz whatever rate was asked
};

// Every format, in the order above, for tables of cases.
const std::vector<MediaFormat> &allMediaFormats();

// A short name fit for a test name ("wav", "mp3", "aac_mp4", "flac", "opus_ogg").
const char *mediaFormatLabel(MediaFormat format);

// The file name extension without the dot ("wav", "mp3", "mp4", "flac", "ogg").
const char *mediaFormatExtension(MediaFormat format);

// A sine tone at 1/8 of full scale (about -18 dBFS), the same in every channel,
// starting at phase 0. The file holds exactly sampleRate * durationMs / 1000
// frames (rounded to the nearest frame) before the encoder's own delay and padding.
struct ToneSpec
{
    MediaFormat format = MediaFormat::Wav;
    int sampleRate = 48000;
    int channels = 2;             // 1 to 8, FFmpeg's default layout for the count
    std::int64_t durationMs = 3000;
    double frequencyHz = 1000.0;
};

// Writes the tone into `folder` (created when missing) and returns the file's
// path; empty on failure, with the reason in `*error` when given. The name is
// derived from the tone's settings, so asking twice for the same tone in one folder
// returns the file made the first time without running ffmpeg again.
std::string makeToneFile(const std::string &folder, const ToneSpec &spec, std::string *error = nullptr);

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y <arguments>` without a
// shell (no quoting needed). True when it exited with status 0; otherwise
// false with its error output in `*error` when given. For fixtures the tone
// generator does not cover (video, several streams).
bool runFfmpeg(const std::vector<std::string> &arguments, std::string *error = nullptr);

// A fresh folder under $HVX_TEST_TMP (or the system temporary folder),
// removed with everything in it when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // Empty when the folder could not be made.
    const std::string &path() const { return m_path; }
    // `path()` + "/" + name (empty without a folder); creates nothing.
    std::string file(const std::string &name) const;

private:
    std::string m_path;
};

// --- The corrupter. Each returns false when the file cannot be read or written.

// Cuts the file to its first `keepBytes` bytes (no change when it is shorter).
bool truncateFile(const std::string &path, std::uint64_t keepBytes);

// Overwrites `count` bytes from `offset` with zeros, stopping at the end of the file.
bool zeroBytes(const std::string &path, std::uint64_t offset, std::uint64_t count);

// Overwrites `bursts` runs of `burstBytes` pseudo-random bytes at pseudo-random
// places at or after `firstOffset` (so a header can be spared). The same seed
// gives the same bytes at the same places on every platform.
bool randomBursts(const std::string &path, std::uint32_t seed, int bursts, int burstBytes,
                  std::uint64_t firstOffset);

// The standard damages of hostile-input tests.
enum class Damage {
    Truncated,    // the first 60 % of the file
    ZeroedHeader, // the first 256 bytes zeroed
    RandomBursts, // 16 bursts of 64 random bytes after the first 256 bytes
};

const std::vector<Damage> &allDamages();
const char *damageLabel(Damage damage); // "truncated", "zeroed_header", "random_bursts"

// Copies `source` to `destination` (replacing it) and damages the copy.
bool makeDamagedCopy(const std::string &source, const std::string &destination, Damage damage,
                     std::uint32_t seed = 20240611u);

} // namespace fixtures
