#include "modules/storebootstrap/legacy/LegacyStaging.h"

#include "modules/core/logging/CoreLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The destination always lies in the fresh staging folder, so a copy never
// overwrites anything.
bool copyIfPresent(const QString &source, const QString &destination)
{
    if (!QFile::exists(source))
        return true;
    if (QFile::copy(source, destination))
        return true;
    qCWarning(svlCoreConfig) << "legacy file could not be staged:" << source;
    return false;
}

// A store is only consistent together with its write-ahead log (committed
// rows may live only there) and shared-memory file.
bool copyWithSidecars(const QString &source, const QString &targetFolder, QString &pathToSet)
{
    pathToSet.clear();
    if (!QFile::exists(source))
        return true;
    const QString destination = QDir(targetFolder).filePath(QFileInfo(source).fileName());
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!copyIfPresent(source + suffix, destination + suffix))
            return false;
    }
    pathToSet = destination;
    return true;
}

} // namespace

LegacyStaging::LegacyStaging() = default;

// QTemporaryDir removes the folder with the copies in it.
LegacyStaging::~LegacyStaging() = default;

bool LegacyStaging::legacyPresent(const QString &dataFolder)
{
    const QDir folder(dataFolder);
    for (const char *name : kFiles) {
        if (QFile::exists(folder.filePath(QLatin1String(name))))
            return true;
    }
    return false;
}

bool LegacyStaging::stage(const QString &dataFolder, bool configOnly)
{
    if (!m_folder.isValid()) {
        qCWarning(svlCoreConfig) << "legacy staging dir unavailable:" << m_folder.errorString();
        return false;
    }
    const QDir source(dataFolder);
    const QString target = m_folder.path();
    const auto stageFile = [&](const char *name, QString &pathToSet) {
        return copyWithSidecars(source.filePath(QLatin1String(name)), target, pathToSet);
    };

    bool ok = stageFile(kFiles[0], configPath);
    if (ok && !configOnly) {
        ok = stageFile(kFiles[1], libraryPath);
        if (ok)
            ok = stageFile(kFiles[2], playLogPath);
    }
    if (!ok) {
        configPath.clear();
        libraryPath.clear();
        playLogPath.clear();
    }
    return ok;
}
