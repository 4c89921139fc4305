#pragma once

#include <QString>
#include <QTemporaryDir>

#include <array>

// Private copies of the older store files for one import. The import reads
// only these copies, so the files in the data folder stay exactly as they
// were, and each staging object has its own folder, so two processes never
// share copies. The folder goes away with the object.
class LegacyStaging
{
public:
    // The older store files, in the order they are staged.
    static constexpr std::array<const char *, 3> kFiles{"config.db", "media_library.db", "playlog.db"};

    LegacyStaging();
    ~LegacyStaging();

    LegacyStaging(const LegacyStaging &) = delete;
    LegacyStaging &operator=(const LegacyStaging &) = delete;

    // Whether any older store file is in the folder.
    static bool legacyPresent(const QString &dataFolder);

    // Copies config.db and, unless configOnly, media_library.db and
    // playlog.db, each with its "-wal" and "-shm" files. Absent files are
    // not a failure; any failed copy empties all three paths. Call once.
    bool stage(const QString &dataFolder, bool configOnly);

    // The staged copies; empty when that file was absent, not asked for or
    // could not be staged.
    QString configPath;
    QString libraryPath;
    QString playLogPath;

private:
    QTemporaryDir m_folder;
};
