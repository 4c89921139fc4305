#pragma once

#include <cstddef>

// FFmpeg names the URLs and options it opens in its log lines, and those can
// carry stream passwords and keys. Lines are masked before they are logged.
namespace codec::detail {

// Copies `text` into `out` (room for `capacity` bytes including the final
// NUL; longer results are cut) with "***" in place of the user information
// of URLs ("scheme://user:password@host" -> "scheme://***@host") and of the
// values of "passphrase=", "password=" and "key=" (any letter case, up to
// the next '&', blank or quote). Allocates nothing. Returns the length
// written.
std::size_t maskCredentials(const char *text, char *out, std::size_t capacity);

} // namespace codec::detail
