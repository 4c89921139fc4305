#pragma once

// FFmpeg's own diagnostics go to the engine log under the tag "ffmpeg": the
// pieces FFmpeg writes are gathered into whole lines per thread (at most
// 1023 characters), credentials in them are masked, and the two lines that
// stream discovery writes when a hardware-only decoder is kept off the codec
// allow list are logged at debug level.
namespace codec {

// Installs the route as FFmpeg's log callback. FFmpeg's own log level stays
// as it is. Called once at start-up, right after the engine log sink is
// installed; never fails.
void routeFfmpegLogToAvLog();

} // namespace codec
