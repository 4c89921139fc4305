#include "tests/engine/codec/support/MediaFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::snprintf(name, sizeof name, "tone-%d-%dch-%" PRId64 "ms-%.3fhz.%s", spec.sampleRate,
                  spec.channels, spec.durationMs, spec.frequencyHz,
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
    static const std::vector<MediaFormat> formats = {MediaFormat::Wav, MediaFormat::Mp3,
                                                     MediaFormat::AacMp4, MediaFormat::Flac,
                                                     MediaFormat::OpusOgg};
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

bool randomBursts(const std::string &path, std::uint32_t seed, int bursts, int burstBytes,
                  std::uint64_t firstOffset)
{
    std::vector<char> bytes;
    if (!readWhole(path, bytes))
        return false;
    if (bytes.size() <= firstOffset || bursts <= 0 || burstBytes <= 0)
        return true;
    // The engine's raw output only: the standard distributions differ between
    // library implementations, and a damage must replay the same everywhere.
    std::mt19937 engine(seed);
    const std::uint64_t span = bytes.size() - firstOffset;
    for (int burst = 0; burst < bursts; ++burst) {
        const std::uint64_t start = firstOffset + engine() % span;
        for (int i = 0; i < burstBytes && start + static_cast<std::uint64_t>(i) < bytes.size(); ++i)
            bytes[start + static_cast<std::uint64_t>(i)] = static_cast<char>(engine() & 0xffu);
    }
    return writeWhole(path, bytes);
}

const std::vector<Damage> &allDamages()
{
    static const std::vector<Damage> damages = {Damage::Truncated, Damage::ZeroedHeader,
                                                Damage::RandomBursts};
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
    }
    return "?";
}

bool makeDamagedCopy(const std::string &source, const std::string &destination, Damage damage,
                     std::uint32_t seed)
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
        return randomBursts(destination, seed, 16, 64, kHeaderBytes);
    }
    return false;
}

} // namespace fixtures
