#pragma once

#include <QString>

namespace engine {

// The local file a media location names. Text without "://" is taken as a
// path already. An empty result means the location names no local file
// (another scheme, another host, a malformed URL or a path no file can
// have); the caller reports it.
QString toLocalPath(const QString &uri);

} // namespace engine
