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
    VorbisOgg, // Vorbis in Ogg
};

// Every format, in the order above, for tables of cases.
const std::vector<MediaFormat> &allMediaFormats();

// A short name fit for a test name ("wav", "mp3", "aac_mp4", "flac", "opus_ogg",
// "vorbis_ogg").
const char *mediaFormatLabel(MediaFormat format);

// The file name extension without the dot ("wav", "mp3", "mp4", "flac", "ogg").
// Two formats may share one: name files by the label too.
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

// Frames the ffmpeg tool decodes from `path` as 32-bit float at `sampleRate`
// and `channels` (`-ac <channels> -ar <sampleRate> -f f32le`), stepping over
// whatever it cannot decode as it always does. -1 when it produced nothing at
// all (it could not open the file), with its error output in `*error`.
// `threads` 0 leaves the tool its own choice; decoding on several threads it
// loses some good frames next to a damaged one, so a comparison that must not
// depend on the machine asks for 1.
std::int64_t ffmpegDecodedFrames(const std::string &path, int sampleRate, int channels, std::string *error = nullptr,
                                 int threads = 0);

// Pictures the ffmpeg tool decodes from the first video stream of `path`,
// each counted once (no frames repeated or dropped for a constant rate). -1
// when it produced nothing at all. `threads` as for ffmpegDecodedFrames.
std::int64_t ffmpegDecodedPictures(const std::string &path, std::string *error = nullptr, int threads = 0);

// --- The corrupter. Each returns false when the file cannot be read or written.

// Cuts the file to its first `keepBytes` bytes (no change when it is shorter).
bool truncateFile(const std::string &path, std::uint64_t keepBytes);

// Overwrites `count` bytes from `offset` with zeros, stopping at the end of the file.
bool zeroBytes(const std::string &path, std::uint64_t offset, std::uint64_t count);

// Where seeded damage may fall: bytes from `first` up to (not including)
// `last`, both cut to the file's size.
struct DamagePlace
{
    std::uint64_t first = 256; // by default a header is spared
    std::uint64_t last = UINT64_MAX;
};

// Overwrites `bursts` runs of `burstBytes` pseudo-random bytes at pseudo-random
// places starting in `place`. The same seed gives the same bytes at the same
// places on every platform.
bool randomBursts(const std::string &path, std::uint32_t seed, int bursts, int burstBytes, DamagePlace place);
bool randomBursts(const std::string &path, std::uint32_t seed, int bursts, int burstBytes,
                  std::uint64_t firstOffset);

// Overwrites every byte in `place` with pseudo-random bytes: a file whose
// header is intact and whose media is nothing but garbage.
bool garble(const std::string &path, std::uint32_t seed, DamagePlace place);

// Flips `flips` single bits at pseudo-random places in `place`.
bool flipBits(const std::string &path, std::uint32_t seed, int flips, DamagePlace place);

// Zeroes `blocks` runs of `blockBytes` bytes starting at pseudo-random places in `place`.
bool zeroBlocks(const std::string &path, std::uint32_t seed, int blocks, int blockBytes, DamagePlace place);

// Copies `chunkBytes` bytes from one pseudo-random place in `place` over
// another: well-formed data at the wrong place, as a bad edit or a disk
// block written to the wrong file leaves it.
bool spliceChunk(const std::string &path, std::uint32_t seed, int chunkBytes, DamagePlace place);

// The byte range of a media file that holds the packets of its first audio
// stream, or of its first video stream when `video` is set: from the first
// packet's first byte to the last packet's last byte, so that damage placed
// there hits media data and spares the container's header and index. With
// nothing found: the default place.
DamagePlace packetPlace(const std::string &path, bool video = false);

// The standard damages of hostile-input tests.
enum class Damage {
    Truncated,    // the first 60 % of the file
    ZeroedHeader, // the first 256 bytes zeroed
    RandomBursts, // 16 bursts of 64 random bytes
    BitFlips,     // 32 single bits flipped
    ZeroedBlocks, // 4 blocks of 512 bytes zeroed
    SplicedChunk, // 2048 bytes of the file copied over another place
};

const std::vector<Damage> &allDamages();
// "truncated", "zeroed_header", "random_bursts", "bit_flips", "zeroed_blocks", "spliced_chunk"
const char *damageLabel(Damage damage);

// Copies `source` to `destination` (replacing it) and damages the copy. The
// seeded damages fall in `place` (by default anywhere after the first 256
// bytes); a truncation and a zeroed header ignore it.
bool makeDamagedCopy(const std::string &source, const std::string &destination, Damage damage,
                     std::uint32_t seed = 20240611u, DamagePlace place = {});

} // namespace fixtures
