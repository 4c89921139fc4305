#pragma once

#include <QByteArray>
#include <QString>

namespace engine {

// The path a source location opens: a "file:" URL becomes its local file,
// anything else (a path, an "srt://" address) stays as it is.
QByteArray pathFromUri(const QString &uri);

// Whether a path names a local file that is not there. An empty path and a
// text that starts with a URL scheme (two or more characters before the
// first colon) are not checked; a drive letter is no scheme.
bool missingLocalFile(const QByteArray &path);

// The built-in idle clip below an application folder: inside a bundle's
// resources, next to the executable, or one level up, the first that
// exists; empty when none does.
QString builtInIdleClip(const QString &applicationDir);

} // namespace engine
