#include "tests/engine/codec/support/MediaFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

extern char **environ;

namespace fixtures {
namespace {

namespace fs = std::filesystem;

struct FormatTraits
{
    MediaFormat format;
    const char *label;
    const char *extension;
    const char *muxer;
    std::vector<std::string> codecArguments;
};

const std::vector<FormatTraits> &formatTable()
{
    static const std::vector<FormatTraits> table = {
        {MediaFormat::Wav, "wav", "wav", "wav", {"-c:a", "pcm_s16le"}},
        {MediaFormat::Mp3, "mp3", "mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {MediaFormat::AacMp4, "aac_mp4", "mp4", "mp4", {"-c:a", "aac", "-b:a", "192k"}},
        {MediaFormat::Flac, "flac", "flac", "flac", {"-c:a", "flac"}},
        {MediaFormat::OpusOgg, "opus_ogg", "ogg", "ogg", {"-c:a", "libopus", "-b:a", "128k"}},
        {MediaFormat::VorbisOgg, "vorbis_ogg", "ogg", "ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
    };
    return table;
}

const FormatTraits &traits(MediaFormat format)
{
    for (const FormatTraits &entry : formatTable()) {
        if (entry.format == format)
            return entry;
    }
    return formatTable().front();
}

// Layouts every encoder here accepts for the count (Opus insists on these).
const char *layoutFor(int channels)
{
    static constexpr std::array<const char *, 8> layouts = {"mono", "stereo", "3.0", "quad",
                                                            "5.0",  "5.1",    "6.1", "7.1"};
    if (channels < 1 || channels > static_cast<int>(layouts.size()))
        return nullptr;
    return layouts[static_cast<std::size_t>(channels - 1)];
}

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

std::string toneFileName(const ToneSpec &spec)
{
    char name[160];
    std::snprintf(name, sizeof name, "tone-%d-%dch-%" PRId64 "ms-%.3fhz-%s.%s", spec.sampleRate,
                  spec.channels, spec.durationMs, spec.frequencyHz, mediaFormatLabel(spec.format),
                  mediaFormatExtension(spec.format));
    return name;
}

bool readWhole(const std::string &path, std::vector<char> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeWhole(const std::string &path, const std::vector<char> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

const std::vector<MediaFormat> &allMediaFormats()
{
    static const std::vector<MediaFormat> formats = {MediaFormat::Wav,  MediaFormat::Mp3,
                                                     MediaFormat::AacMp4, MediaFormat::Flac,
                                                     MediaFormat::OpusOgg, MediaFormat::VorbisOgg};
    return formats;
}

const char *mediaFormatLabel(MediaFormat format) { return traits(format).label; }

const char *mediaFormatExtension(MediaFormat format) { return traits(format).extension; }

bool runFfmpeg(const std::vector<std::string> &arguments, std::string *error)
{
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        setError(error, std::string("pipe: ") + std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        setError(error, std::string("cannot start ffmpeg: ") + std::strerror(spawned));
        return false;
    }

    // Drain before waiting, so a chatty failure cannot fill the pipe and stall the child.
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    setError(error, "ffmpeg failed: " + output);
    return false;
}

std::string makeToneFile(const std::string &folder, const ToneSpec &spec, std::string *error)
{
    const char *layout = layoutFor(spec.channels);
    if (!layout || spec.sampleRate <= 0 || spec.durationMs <= 0 || spec.frequencyHz <= 0.0) {
        setError(error, "unsupported tone spec");
        return {};
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        setError(error, "cannot create " + folder + ": " + ec.message());
        return {};
    }
    const std::string path = (fs::path(folder) / toneFileName(spec)).string();
    if (fs::exists(path, ec))
        return path;

    char source[160];
    std::snprintf(source, sizeof source, "sine=frequency=%.6f:sample_rate=%d:duration=%" PRId64 ".%03" PRId64,
                  spec.frequencyHz, spec.sampleRate, spec.durationMs / 1000, spec.durationMs % 1000);
    std::string pan = std::string("pan=") + layout;
    for (int channel = 0; channel < spec.channels; ++channel)
        pan += "|c" + std::to_string(channel) + "=c0";

    const FormatTraits &format = traits(spec.format);
    // Written under a temporary name, so an interrupted run never leaves a
    // half file that a later call would take for a finished one.
    const std::string partial = path + ".part";
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", source, "-af", pan};
    arguments.insert(arguments.end(), format.codecArguments.begin(), format.codecArguments.end());
    const std::vector<std::string> tail = {"-fflags", "+bitexact", "-flags:a", "+bitexact",
                                           "-map_metadata", "-1", "-f", format.muxer, partial};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    if (!runFfmpeg(arguments, error)) {
        fs::remove(partial, ec);
        return {};
    }
    fs::rename(partial, path, ec);
    if (ec) {
        setError(error, "cannot rename " + partial + ": " + ec.message());
        return {};
    }
    return path;
}

TempFolder::TempFolder()
{
    const char *base = std::getenv("HVX_TEST_TMP");
    std::error_code ec;
    std::string root = (base && *base) ? std::string(base) : fs::temp_directory_path(ec).string();
    if (root.empty())
        root = "/tmp";
    fs::create_directories(root, ec);
    std::string pattern = root + "/media-XXXXXX";
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string TempFolder::file(const std::string &name) const
{
    // Without a folder there is no safe place: never fall back to the root.
    return m_path.empty() ? std::string() : m_path + "/" + name;
}

bool truncateFile(const std::string &path, std::uint64_t keepBytes)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return false;
    if (keepBytes >= size)
        return true;
    fs::resize_file(path, keepBytes, ec);
    return !ec;
}

bool zeroBytes(const std::string &path, std::uint64_t offset, std::uint64_t count)
{
    std::vector<char> bytes;
    if (!readWhole(path, bytes))
        return false;
    for (std::uint64_t i = offset; i < offset + count && i < bytes.size(); ++i)
        bytes[i] = 0;
    return writeWhole(path, bytes);
}

namespace {

// The place cut to a file of `size` bytes; false when nothing of it is left.
bool clampPlace(DamagePlace &place, std::uint64_t size)
{
    place.last = std::min<std::uint64_t>(place.last, size);
    return place.first < place.last;
}

// Reads the file, lets `damage` change the bytes within the place, writes it
// back. A place outside the file changes nothing.
template <typename Damage>
bool damageWithin(const std::string &path, DamagePlace place, Damage damage)
{
    std::vector<char> bytes;
    if (!readWhole(path, bytes))
        return false;
    if (!clampPlace(place, bytes.size()))
        return true;
    damage(bytes, place);
    return writeWhole(path, bytes);
}

// A place in [first, last) from the seeded engine. The engine's raw output
// only: the standard distributions differ between library implementations,
// and a damage must replay the same everywhere.
std::uint64_t pick(std::mt19937 &engine, const DamagePlace &place)
{
    return place.first + engine() % (place.last - place.first);
}

} // namespace

bool randomBursts(const std::string &path, std::uint32_t seed, int bursts, int burstBytes, DamagePlace place)
{
    return damageWithin(path, place, [&](std::vector<char> &bytes, const DamagePlace &within) {
        std::mt19937 engine(seed);
        for (int burst = 0; burst < bursts; ++burst) {
            const std::uint64_t start = pick(engine, within);
            for (std::uint64_t i = start; i < start + static_cast<std::uint64_t>(std::max(burstBytes, 0))
                                          && i < within.last;
                 ++i)
                bytes[i] = static_cast<char>(engine() & 0xffu);
        }
    });
}

bool randomBursts(const std::string &path, std::uint32_t seed, int bursts, int burstBytes,
                  std::uint64_t firstOffset)
{
    DamagePlace place;
    place.first = firstOffset;
    return randomBursts(path, seed, bursts, burstBytes, place);
}

bool garble(const std::string &path, std::uint32_t seed, DamagePlace place)
{
    return damageWithin(path, place, [&](std::vector<char> &bytes, const DamagePlace &within) {
        std::mt19937 engine(seed);
        for (std::uint64_t i = within.first; i < within.last; ++i)
            bytes[i] = static_cast<char>(engine() & 0xffu);
    });
}

bool flipBits(const std::string &path, std::uint32_t seed, int flips, DamagePlace place)
{
    return damageWithin(path, place, [&](std::vector<char> &bytes, const DamagePlace &within) {
        std::mt19937 engine(seed);
        for (int flip = 0; flip < flips; ++flip) {
            const std::uint64_t at = pick(engine, within);
            bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1u << (engine() % 8u)));
        }
    });
}

bool zeroBlocks(const std::string &path, std::uint32_t seed, int blocks, int blockBytes, DamagePlace place)
{
    return damageWithin(path, place, [&](std::vector<char> &bytes, const DamagePlace &within) {
        std::mt19937 engine(seed);
        for (int block = 0; block < blocks; ++block) {
            const std::uint64_t start = pick(engine, within);
            for (std::uint64_t i = start; i < start + static_cast<std::uint64_t>(std::max(blockBytes, 0))
                                          && i < within.last;
                 ++i)
                bytes[i] = 0;
        }
    });
}

bool spliceChunk(const std::string &path, std::uint32_t seed, int chunkBytes, DamagePlace place)
{
    return damageWithin(path, place, [&](std::vector<char> &bytes, const DamagePlace &within) {
        std::mt19937 engine(seed);
        const std::uint64_t from = pick(engine, within);
        const std::uint64_t to = pick(engine, within);
        const std::uint64_t count = std::min<std::uint64_t>(
            {static_cast<std::uint64_t>(std::max(chunkBytes, 0)), within.last - from, within.last - to});
        // A copy first: the two places may overlap.
        const std::vector<char> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
        std::copy(chunk.begin(), chunk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(to));
    });
}

DamagePlace packetPlace(const std::string &path, bool video)
{
    DamagePlace place;
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return place;
    const int stream = avformat_find_stream_info(context, nullptr) < 0
                           ? -1
                           : av_find_best_stream(context, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1,
                                                 nullptr, 0);
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
    AVPacket *packet = stream >= 0 ? av_packet_alloc() : nullptr;
    while (packet && av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == stream && packet->pos >= 0 && packet->size > 0) {
            first = std::min(first, static_cast<std::uint64_t>(packet->pos));
            last = std::max(last, static_cast<std::uint64_t>(packet->pos) + static_cast<std::uint64_t>(packet->size));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    if (first < last) {
        place.first = first;
        place.last = last;
    }
    return place;
}

std::int64_t ffmpegDecodedFrames(const std::string &path, int sampleRate, int channels, std::string *error,
                                 int threads)
{
    TempFolder folder;
    const std::string output = folder.file("decoded.f32");
    if (output.empty() || sampleRate <= 0 || channels <= 0) {
        setError(error, "no place for the decoded output");
        return -1;
    }
    // The exit status is not the answer: the tool ends with an error status
    // when many packets were damaged, yet writes everything it decoded.
    std::vector<std::string> arguments = {"-max_error_rate", "1"};
    if (threads > 0)
        arguments.insert(arguments.end(), {"-threads", std::to_string(threads)});
    arguments.insert(arguments.end(), {"-i", path, "-vn", "-ac", std::to_string(channels), "-ar",
                                       std::to_string(sampleRate), "-f", "f32le", output});
    runFfmpeg(arguments, error);
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(output, ec);
    if (ec)
        return -1;
    return static_cast<std::int64_t>(bytes / (sizeof(float) * static_cast<std::uintmax_t>(channels)));
}

std::int64_t ffmpegDecodedPictures(const std::string &path, std::string *error, int threads)
{
    TempFolder folder;
    const std::string output = folder.file("pictures.crc");
    if (output.empty()) {
        setError(error, "no place for the decoded output");
        return -1;
    }
    std::vector<std::string> arguments = {"-max_error_rate", "1"};
    if (threads > 0)
        arguments.insert(arguments.end(), {"-threads", std::to_string(threads)});
    arguments.insert(arguments.end(), {"-i", path, "-map", "0:v:0", "-vsync", "passthrough", "-f", "framecrc", output});
    runFfmpeg(arguments, error);
    std::ifstream in(output);
    if (!in)
        return -1;
    std::int64_t pictures = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            ++pictures;
    }
    return pictures;
}

const std::vector<Damage> &allDamages()
{
    static const std::vector<Damage> damages = {Damage::Truncated,    Damage::ZeroedHeader, Damage::RandomBursts,
                                                Damage::BitFlips,     Damage::ZeroedBlocks, Damage::SplicedChunk};
    return damages;
}

const char *damageLabel(Damage damage)
{
    switch (damage) {
    case Damage::Truncated:
        return "truncated";
    case Damage::ZeroedHeader:
        return "zeroed_header";
    case Damage::RandomBursts:
        return "random_bursts";
    case Damage::BitFlips:
        return "bit_flips";
    case Damage::ZeroedBlocks:
        return "zeroed_blocks";
    case Damage::SplicedChunk:
        return "spliced_chunk";
    }
    return "?";
}

bool makeDamagedCopy(const std::string &source, const std::string &destination, Damage damage,
                     std::uint32_t seed, DamagePlace place)
{
    std::error_code ec;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    constexpr std::uint64_t kHeaderBytes = 256;
    switch (damage) {
    case Damage::Truncated: {
        const std::uintmax_t size = fs::file_size(destination, ec);
        return !ec && truncateFile(destination, size * 6 / 10);
    }
    case Damage::ZeroedHeader:
        return zeroBytes(destination, 0, kHeaderBytes);
    case Damage::RandomBursts:
        return randomBursts(destination, seed, 16, 64, place);
    case Damage::BitFlips:
        return flipBits(destination, seed, 32, place);
    case Damage::ZeroedBlocks:
        return zeroBlocks(destination, seed, 4, 512, place);
    case Damage::SplicedChunk:
        return spliceChunk(destination, seed, 2048, place);
    }
    return false;
}

} // namespace fixtures
