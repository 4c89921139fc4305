#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define HVX_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define HVX_PRINTF_FORMAT(formatIndex, firstArg)
#endif

// The engine's own log call. It knows nothing of the application: whoever
// hosts the engine installs a sink that routes the lines where they belong.
namespace logging {

enum class Level : int {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// Receives one formatted line. `tag` is a short area word chosen by the
// caller ("gpu", "codec", ...); `text` has no trailing line feed. Called on
// whatever thread logs.
using SinkCallback = void (*)(void *userData, Level level, const char *tag, const char *text);

// Installs a sink; a null callback restores the built-in standard-error sink.
void setLogSink(SinkCallback callback, void *userData);

// Formats a printf-style message (at most 1023 characters; longer text is
// cut) and hands it to the current sink. Must not be called from a
// real-time section.
void logf(Level level, const char *tag, const char *format, ...)
    HVX_PRINTF_FORMAT(3, 4);

// The built-in sink: "tag: text" on standard error; the level is ignored.
void stderrSink(void *userData, Level level, const char *tag, const char *text);

} // namespace logging
