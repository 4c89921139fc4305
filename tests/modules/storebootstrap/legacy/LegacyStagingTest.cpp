#include "modules/storebootstrap/legacy/LegacyStaging.h"
#include "modules/storebootstrap/legacy/LegacyDocuments.h"

#include "LegacyTestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

#include <ostream>


using namespace legacy_test;

namespace {

const QStringList kStores{QStringLiteral("config.db"), QStringLiteral("media_library.db"),
                          QStringLiteral("playlog.db")};
const QStringList kSuffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// A data folder of older files, and a private system temporary folder so a
// test can see every staging folder that is created and that it goes away.
class LegacyStagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_systemTemp.isValid());
        m_hadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
        m_oldTmpDir = qgetenv("TMPDIR");
        setSystemTemp(m_systemTemp.path());
    }

    void TearDown() override
    {
        if (m_hadTmpDir)
            qputenv("TMPDIR", m_oldTmpDir);
        else
            qunsetenv("TMPDIR");
    }

    static void setSystemTemp(const QString &folder) { qputenv("TMPDIR", QFile::encodeName(folder)); }

    QString dataPath(const QString &name) const { return m_data.filePath(name); }

    // Distinct contents per file, so a copy under the wrong name shows.
    void put(const QString &name) { writeFile(dataPath(name), "older " + name.toUtf8() + QByteArray(5000, 'x')); }

    QStringList systemTempEntries() const
    {
        return QDir(m_systemTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    static QList<QString *> paths(LegacyStaging &staging)
    {
        return {&staging.configPath, &staging.libraryPath, &staging.playLogPath};
    }

    QTemporaryDir m_data{scratchTemplate()};
    QTemporaryDir m_systemTemp{scratchTemplate()};
    bool m_hadTmpDir = false;
    QByteArray m_oldTmpDir;
};

TEST_F(LegacyStagingTest, LegacyPresentWhenAnyOlderStoreIsInTheFolder)
{
    struct Case
    {
        QStringList files;
        bool present;
    };
    const Case cases[] = {
        {{}, false},
        {{QStringLiteral("config.db")}, true},
        {{QStringLiteral("media_library.db")}, true},
        {{QStringLiteral("playlog.db")}, true},
        // Side files alone and today's stores are not older stores.
        {{QStringLiteral("config.db-wal"), QStringLiteral("playlog.db-shm"), QStringLiteral("arena.db"),
          QStringLiteral("director.db")},
         false},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder(scratchTemplate());
        ASSERT_TRUE(folder.isValid());
        for (const QString &name : c.files)
            writeFile(folder.filePath(name), "x");
        EXPECT_EQ(LegacyStaging::legacyPresent(folder.path()), c.present) << c.files.join(',').toStdString();
    }
    EXPECT_FALSE(LegacyStaging::legacyPresent(m_data.filePath(QStringLiteral("missing"))));
}

struct StageCase
{
    const char *name;
    QStringList present;  // files in the data folder
    bool configOnly;
    QStringList staged;   // older stores whose path is set
};

void PrintTo(const StageCase &c, std::ostream *os)
{
    *os << c.name;
}

class LegacyStagingCaseTest : public LegacyStagingTest, public ::testing::WithParamInterface<StageCase>
{
};

TEST_P(LegacyStagingCaseTest, CopiesStoresWithSideFilesAndLeavesOriginals)
{
    const StageCase &c = GetParam();
    for (const QString &name : c.present)
        put(name);
    const auto before = folderChecksums(m_data.path());

    QString stagingFolder;
    {
        LegacyStaging staging;
        MessageCapture messages;
        ASSERT_TRUE(staging.stage(m_data.path(), c.configOnly));
        EXPECT_TRUE(messages.allWarnings().isEmpty()) << messages.allWarnings().join('\n').toStdString();

        QStringList expectedCopies;
        const QList<QString *> stagedPaths = paths(staging);
        for (qsizetype i = 0; i < kStores.size(); ++i) {
            const QString &store = kStores[i];
            const QString &path = *stagedPaths[i];
            if (!c.staged.contains(store)) {
                EXPECT_TRUE(path.isEmpty()) << store.toStdString();
                continue;
            }
            ASSERT_FALSE(path.isEmpty()) << store.toStdString();
            const QFileInfo info(path);
            EXPECT_EQ(info.fileName(), store);
            EXPECT_NE(info.absolutePath(), QFileInfo(m_data.path()).absoluteFilePath());
            if (stagingFolder.isEmpty())
                stagingFolder = info.absolutePath();
            EXPECT_EQ(info.absolutePath(), stagingFolder) << "one folder for all copies";
            for (const QString &suffix : kSuffixes) {
                if (!c.present.contains(store + suffix))
                    continue;
                expectedCopies << store + suffix;
                EXPECT_EQ(fileBytes(path + suffix), fileBytes(dataPath(store + suffix)))
                    << (store + suffix).toStdString();
            }
        }
        if (!stagingFolder.isEmpty()) {
            const QStringList copies = QDir(stagingFolder).entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(QSet<QString>(copies.begin(), copies.end()),
                      QSet<QString>(expectedCopies.begin(), expectedCopies.end()));
        }
    }

    EXPECT_EQ(folderChecksums(m_data.path()), before);
    if (!stagingFolder.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(stagingFolder));
    }
    EXPECT_TRUE(systemTempEntries().isEmpty()) << systemTempEntries().join(',').toStdString();
}

const QStringList kAllWithSideFiles{QStringLiteral("config.db"),        QStringLiteral("config.db-wal"),
                                    QStringLiteral("config.db-shm"),    QStringLiteral("media_library.db"),
                                    QStringLiteral("media_library.db-wal"), QStringLiteral("playlog.db"),
                                    QStringLiteral("playlog.db-shm")};

INSTANTIATE_TEST_SUITE_P(
    Folders, LegacyStagingCaseTest,
    ::testing::Values(
        StageCase{"NoOlderFiles", {}, false, {}},
        StageCase{"OnlyPlayLog", {QStringLiteral("playlog.db")}, false, {QStringLiteral("playlog.db")}},
        StageCase{"AllWithSideFiles", kAllWithSideFiles, false, kStores},
        StageCase{"ConfigOnlyAmongAll", kAllWithSideFiles, true, {QStringLiteral("config.db")}},
        StageCase{"ConfigOnlyWithoutConfig",
                  {QStringLiteral("media_library.db"), QStringLiteral("playlog.db")},
                  true,
                  {}},
        // A log without its store is not a store.
        StageCase{"OrphanSideFile",
                  {QStringLiteral("config.db-wal"), QStringLiteral("playlog.db")},
                  false,
                  {QStringLiteral("playlog.db")}}),
    [](const ::testing::TestParamInfo<StageCase> &info) { return std::string(info.param.name); });

TEST_F(LegacyStagingTest, SideFileThatCannotBeCopiedFailsAndEmptiesEveryPath)
{
    put(QStringLiteral("config.db"));
    put(QStringLiteral("media_library.db"));
    put(QStringLiteral("playlog.db"));
    // A folder where the shared-memory file should be: it exists but cannot be copied.
    const QString badSideFile = dataPath(QStringLiteral("media_library.db-shm"));
    ASSERT_TRUE(QDir().mkdir(badSideFile));
    const auto before = folderChecksums(m_data.path());

    {
        LegacyStaging staging;
        MessageCapture messages;
        EXPECT_FALSE(staging.stage(m_data.path(), false));
        EXPECT_TRUE(staging.configPath.isEmpty());
        EXPECT_TRUE(staging.libraryPath.isEmpty());
        EXPECT_TRUE(staging.playLogPath.isEmpty());
        EXPECT_EQ(messages.texts(QtWarningMsg, kConfigCategory),
                  QStringList{QStringLiteral("legacy file could not be staged: ") + quoted(badSideFile)});
    }

    EXPECT_EQ(folderChecksums(m_data.path()), before);
    EXPECT_TRUE(QFileInfo(badSideFile).isDir());
    EXPECT_TRUE(systemTempEntries().isEmpty()) << systemTempEntries().join(',').toStdString();
}

TEST_F(LegacyStagingTest, UnavailableStagingFolderFails)
{
    put(QStringLiteral("config.db"));
    // A file where the system's temporary folder should be: nothing can be
    // created under it. (A missing folder would not do: the temporary path
    // then falls back to the root folder.)
    const QString notAFolder = m_systemTemp.filePath(QStringLiteral("not-a-folder"));
    writeFile(notAFolder, "x");
    setSystemTemp(notAFolder);

    LegacyStaging staging;
    MessageCapture messages;
    EXPECT_FALSE(staging.stage(m_data.path(), false));
    EXPECT_TRUE(staging.configPath.isEmpty());
    const QStringList warnings = messages.texts(QtWarningMsg, kConfigCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("legacy staging dir unavailable: \"")))
        << warnings[0].toStdString();
}

// Rows committed by a writer that has not checkpointed yet live only in the
// write-ahead log; the staged copy must still show them.
TEST_F(LegacyStagingTest, StagedConfigHoldsRowsStillInTheWriteAheadLog)
{
    const QString config = dataPath(QStringLiteral("config.db"));
    const QString writerName = QStringLiteral("older_writer");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writerName);
        writer.setDatabaseName(config);
        ASSERT_TRUE(writer.open());
        QSqlQuery query(writer);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        ASSERT_TRUE(query.exec(kCreateDocuments));
        for (const char *name : {"Main", "Side"}) {
            const QString id = QString::fromLatin1(name).toLower();
            ASSERT_TRUE(query.exec(insertDocument(id, QStringLiteral("output"),
                                                  QStringLiteral("{\"name\":\"%1\"}").arg(QLatin1String(name)))));
        }
        query.finish();
        ASSERT_TRUE(QFileInfo(config + QStringLiteral("-wal")).size() > 0);
        const auto before = folderChecksums(m_data.path());

        {
            LegacyStaging staging;
            ASSERT_TRUE(staging.stage(m_data.path(), true));
            EXPECT_TRUE(QFileInfo::exists(staging.configPath + QStringLiteral("-wal")));
            LegacyDocuments documents(staging.configPath);
            ASSERT_TRUE(documents.isOpen());
            EXPECT_EQ(documents.hasDocumentsTable(), std::optional<bool>(true));
            const auto outputs = documents.all(QStringLiteral("output"));
            ASSERT_EQ(outputs.size(), 2);
            EXPECT_EQ(outputs[0].first, QStringLiteral("main"));
            EXPECT_EQ(outputs[1].second.value(QStringLiteral("name")).toString(), QStringLiteral("Side"));
            EXPECT_FALSE(documents.failed());
        }

        EXPECT_EQ(folderChecksums(m_data.path()), before);
        writer.close();
    }
    QSqlDatabase::removeDatabase(writerName);
    EXPECT_TRUE(systemTempEntries().isEmpty()) << systemTempEntries().join(',').toStdString();
}

} // namespace
