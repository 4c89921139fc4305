#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One media file found directly in a folder level: what the fingerprint is
// made of and what an import applies.
struct ScannedFile
{
    QString fileName;
    // Below the library folder's root, "/"-separated.
    QString relativePath;
    QString absolutePath;
    qint64 size = 0;
    // Whole seconds since the epoch (UTC).
    qint64 modified = 0;
};

namespace library {

// "name" below an empty base, else "base/name": the only way relative paths
// of folder levels and their files are formed.
inline QString joinRelative(const QString &base, const QString &name)
{
    return base.isEmpty() ? name : base + QLatin1Char('/') + name;
}

} // namespace library
