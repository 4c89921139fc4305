#pragma once

#include <string>

namespace codec::detail {

// Whether the rung really produces H.264 on this machine. Only the platform's
// hardware encoder ("h264_vaapi") is probed: it opens on a device and encodes
// one black picture. Every other rung passes without any FFmpeg work.
//
// An encoder that opened keeps its outcome for the life of the process (a
// failed one is skipped by every later ladder walk); a failure before the
// encoder opened (no encoder, no device) is not kept and is tried again at
// the next call. Callable from any thread: probes are serialised, so a second
// caller waits for the first caller's outcome. `why` (when given) is cleared
// and receives the failure text.
bool h264EncoderPassesProbe(const std::string &rung, std::string *why);

} // namespace codec::detail
