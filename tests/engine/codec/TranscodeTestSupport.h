#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVPacket;
struct AVStream;

// Media and file inspection for the Optimize transcode tests. Clips are made
// once per test process with the ffmpeg tool, into one folder that lives as
// long as the process.
namespace transcodetest {

// The folder every clip of this process lives in.
const std::string &clipFolder();

// `clipFolder()/name`, made on first use with `ffmpeg -y <arguments> <path>`
// (the arguments name the inputs and codecs; the path is appended). Fails
// the calling test (and returns an empty path) when ffmpeg fails.
std::string clip(const std::string &name, const std::vector<std::string> &arguments);

// Two clips made from `first` and `second` arguments, joined byte for byte
// as MPEG-TS; the second starts where the first ends (2 s), so the
// timestamps run on while the streams' layout changes.
std::string joinedTsClip(const std::string &name, const std::vector<std::string> &first,
                         const std::vector<std::string> &second);

// The common sources: 320x240 testsrc2 at 25 fps for `seconds`, and a sine.
std::vector<std::string> videoInput(int seconds = 2, const std::string &size = "320x240");
std::vector<std::string> sineInput(int seconds = 2, int rate = 48000, int channels = 2);

// Copies every stream of `source` into `destination` (same container kind
// as its extension says). `edit` sees each packet with its stream and may
// change it; false drops the packet.
// `prepare` (when given) sees each new output stream with its source stream
// before the header is written.
bool remux(const std::string &source, const std::string &destination,
           const std::function<bool(AVPacket &, const AVStream &)> &edit,
           const std::function<void(AVStream &, const AVStream &)> &prepare = {});

// One stream of a file as it reads back.
struct StreamRead
{
    int codecId = 0;
    int codecType = -1;
    int timeBaseNum = 0;
    int timeBaseDen = 0;
    int channels = 0;
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
    std::uint32_t crc = 0; // av_crc over every payload, as the carrier counts
    std::vector<std::int64_t> pts;
    bool hasDisplayMatrix = false;
};
std::vector<StreamRead> readStreams(const std::string &path);

// The byte content of a file; empty when it cannot be read.
std::string fileBytes(const std::string &path);
bool exists(const std::string &path);

} // namespace transcodetest
