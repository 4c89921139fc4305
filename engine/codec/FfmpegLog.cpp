#include "engine/codec/FfmpegLog.h"

#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/codec/MaskCredentials.h"
#include "engine/logging/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace codec {
namespace {

constexpr std::size_t kLineSize = 1024; // holds at most 1023 characters
constexpr std::size_t kLineLimit = kLineSize - 1;

// The line a thread is assembling. Only this thread's callback touches it,
// so lines of different threads never mix and no lock is needed.
struct PendingLine
{
    char text[kLineSize];
    std::uint64_t length;
    int lowestLevel;      // most severe FFmpeg level among the line's pieces
    int printPrefix;      // FFmpeg's state: only a line's first piece gets the context prefix
    bool whitelistRefusal; // the previous line refused a hardware-only codec
};

thread_local PendingLine t_line = {{}, 0, AV_LOG_TRACE, 1, false};

void resetLine(PendingLine &line)
{
    line.length = 0;
    line.text[0] = '\0';
    line.lowestLevel = AV_LOG_TRACE;
}

const char *className(void *context)
{
    if (!context)
        return nullptr;
    const AVClass *avClass = *static_cast<const AVClass *const *>(context);
    return avClass ? avClass->class_name : nullptr;
}

// Stream discovery tries to open the hardware-only decoder that is kept off
// the allow list: the codec context says it is "not on whitelist", then the
// format context says "Failed to open codec in". Both are expected.
bool demoteToDebug(PendingLine &line, void *context)
{
    const char *name = className(context);
    if (!name) {
        line.whitelistRefusal = false;
        return false;
    }
    const bool followUp = line.whitelistRefusal && std::strcmp(name, "AVFormatContext") == 0
                          && std::strstr(line.text, "Failed to open codec in");
    if (std::strcmp(name, "AVCodecContext") == 0
        && codecNeedsHardware(static_cast<const AVCodecContext *>(context)->codec_id)) {
        line.whitelistRefusal = std::strstr(line.text, "not on whitelist") != nullptr;
        return line.whitelistRefusal || followUp;
    }
    line.whitelistRefusal = false;
    return followUp;
}

logging::Level engineLevel(int ffmpegLevel)
{
    if (ffmpegLevel <= AV_LOG_ERROR)
        return logging::Level::Error;
    if (ffmpegLevel <= AV_LOG_WARNING)
        return logging::Level::Warning;
    if (ffmpegLevel <= AV_LOG_INFO)
        return logging::Level::Info;
    return logging::Level::Debug;
}

void logLine(PendingLine &line, void *context)
{
    const logging::Level level = demoteToDebug(line, context) ? logging::Level::Debug : engineLevel(line.lowestLevel);
    char masked[kLineSize];
    detail::maskCredentials(line.text, masked, sizeof masked);
    logging::logf(level, "ffmpeg", "%s", masked);
}

void ffmpegLogCallback(void *context, int level, const char *format, va_list args)
{
    // Callers may add a colour tint above the level byte.
    level &= 0xff;
    if (level > av_log_get_level())
        return;

    PendingLine &line = t_line;
    char piece[kLineSize] = {};
    av_log_format_line2(context, level, format, args, piece, sizeof piece, &line.printPrefix);
    std::size_t pieceLength = std::strlen(piece);
    const bool endsLine = pieceLength > 0 && piece[pieceLength - 1] == '\n';
    if (endsLine)
        --pieceLength;

    const std::size_t taken = std::min<std::size_t>(pieceLength, kLineLimit - line.length);
    std::memcpy(line.text + line.length, piece, taken);
    line.length += taken;
    line.text[line.length] = '\0';
    line.lowestLevel = std::min(line.lowestLevel, level);
    if (!endsLine && line.length < kLineLimit)
        return;

    if (line.length > 0)
        logLine(line, context);
    resetLine(line);
}

} // namespace

void routeFfmpegLogToAvLog()
{
    av_log_set_callback(&ffmpegLogCallback);
}

} // namespace codec
