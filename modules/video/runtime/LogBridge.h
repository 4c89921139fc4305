#pragma once

#include <QLoggingCategory>

// Routes the engine's log lines and FFmpeg's own log into Qt logging
// categories under "hvx.av", so engine lines reach the console, the log file
// and the crash reporter like every other message.
//
// The categories a tag selects; each starts with info as its lowest enabled
// level, so debug lines stay off unless logging rules turn them on.
Q_DECLARE_LOGGING_CATEGORY(lcAvGpu)       // "gpu" → "hvx.av.gpu"
Q_DECLARE_LOGGING_CATEGORY(lcAvFfmpeg)    // "ffmpeg" → "hvx.av.ffmpeg"
Q_DECLARE_LOGGING_CATEGORY(lcAvCodec)     // "codec" → "hvx.av.codec"
Q_DECLARE_LOGGING_CATEGORY(lcAvAudio)     // "audio" → "hvx.av.audio"
Q_DECLARE_LOGGING_CATEGORY(lcAvVideo)     // "video" → "hvx.av.video"
Q_DECLARE_LOGGING_CATEGORY(lcAvTransport) // "transport" → "hvx.av.transport"
Q_DECLARE_LOGGING_CATEGORY(lcAv)          // every other tag → "hvx.av"

namespace logbridge {

// Called once at start-up, right after the global message handler is
// installed: from then on every engine and FFmpeg log line becomes a Qt
// message, on whatever thread logged it.
void installQtLogBridge();

} // namespace logbridge
