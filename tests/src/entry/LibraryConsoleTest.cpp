// The console walks a library folder mapped to this computer at start-up:
// every file gets its entry, nothing is analysed without the operator's
// consent, an unchanged folder is not imported again, and SIGTERM still ends
// the console cleanly with the library thread stopped.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString console()
{
    return qEnvironmentVariable("HVX_BUILD_DIR") + QStringLiteral("/bin/halvorix");
}

bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-y")}
                      + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A console on the data folder; `whileRunning` runs once start-up is
// complete, and SIGTERM follows.
struct ConsoleEnd
{
    int exitCode = -1;
    QString output;
};

ConsoleEnd runConsole(const QString &data, const std::function<void(QProcess &)> &whileRunning)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(console(), {QStringLiteral("--data-dir"), data});
    EXPECT_TRUE(process.waitForStarted(-1));
    QString output;
    while (!output.contains(QStringLiteral("Startup complete")) && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAll());
    }
    if (whileRunning)
        whileRunning(process);
    process.terminate();
    process.waitForFinished(-1);
    output += QString::fromLocal8Bit(process.readAll());
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

// Answers from arena.db through a connection of the test's own.
class Store
{
public:
    explicit Store(const QString &file)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("library_console_store"));
        m_db.setDatabaseName(file);
        m_db.open();
    }
    ~Store()
    {
        m_db.close();
        m_db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("library_console_store"));
    }

    QStringList rows(const QString &sql) const
    {
        QSqlQuery query(m_db);
        QStringList result;
        if (!query.exec(sql))
            return {QStringLiteral("failed: ") + sql};
        while (query.next()) {
            QStringList values;
            for (int i = 0; query.value(i).isValid(); ++i)
                values << query.value(i).toString();
            result << values.join(QLatin1Char('|'));
        }
        return result;
    }

    bool exec(const QString &sql) const { return QSqlQuery(m_db).exec(sql); }

private:
    QSqlDatabase m_db;
};

// Polls the running console's store until the condition holds.
void waitForStore(QProcess &process, const QString &file, const std::function<bool(const Store &)> &condition)
{
    for (;;) {
        {
            const Store store(file);
            if (condition(store))
                return;
        }
        if (process.state() == QProcess::NotRunning)
            return;
        process.waitForReadyRead(100);
    }
}

TEST(LibraryConsole, StartUpImportsTheMappedFolderOnceAndAnalysesNothingWithoutConsent)
{
    QTemporaryDir data;
    QTemporaryDir media;
    ASSERT_TRUE(data.isValid() && media.isValid());
    const QString arena = data.filePath(QStringLiteral("arena.db"));

    ASSERT_EQ(runConsole(data.path(), {}).exitCode, 0);
    ASSERT_TRUE(QDir().mkpath(media.filePath(QStringLiteral("clips"))));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=1"), media.filePath(QStringLiteral("tone.wav"))}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=s=320x180:r=25:d=1"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p"), media.filePath(QStringLiteral("clips/clip.mp4"))}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=s=320x180"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                        media.filePath(QStringLiteral("clips/still.png"))}));
    {
        const Store store(arena);
        ASSERT_TRUE(store.exec(QStringLiteral("INSERT INTO directories (id, name) VALUES ('show', 'Show media')")));
        ASSERT_TRUE(store.exec(QStringLiteral("INSERT INTO directory_mappings (id, directory_id, device_name, path) "
                                              "VALUES ('here', 'show', '%1', '%2')")
                                   .arg(QSysInfo::machineHostName(), media.path())));
    }

    const auto walked = [](const Store &store) {
        return store.rows(QStringLiteral("SELECT last_scanned FROM directories WHERE last_scanned IS NOT NULL"))
                       .size()
                   == 1
               && store.rows(QStringLiteral("SELECT hash FROM library_hashes")).size() == 2;
    };
    const ConsoleEnd first =
        runConsole(data.path(), [&](QProcess &process) { waitForStore(process, arena, walked); });
    EXPECT_EQ(first.exitCode, 0) << qPrintable(first.output);
    EXPECT_FALSE(first.output.contains(QStringLiteral("did not stop cleanly")));
    EXPECT_FALSE(first.output.contains(QStringLiteral("Destroyed while thread")));

    QStringList hashes;
    {
        const Store store(arena);
        EXPECT_EQ(store.rows(QStringLiteral("SELECT relative_path, media_type, analysis_status FROM media_entries "
                                            "ORDER BY relative_path")),
                  (QStringList{QStringLiteral("clips/clip.mp4|Video|pending"),
                               QStringLiteral("clips/still.png|Image|completed"),
                               QStringLiteral("tone.wav|Audio|pending")}));
        hashes = store.rows(QStringLiteral("SELECT relative_path, hash FROM library_hashes ORDER BY relative_path"));
        ASSERT_EQ(hashes.size(), 2);
        for (const QString &row : hashes)
            EXPECT_EQ(row.section(QLatin1Char('|'), 1).size(), 40) << qPrintable(row);
        EXPECT_TRUE(walked(store));
        // Nothing of the processing kinds ran without consent.
        EXPECT_TRUE(store.rows(QStringLiteral("SELECT id FROM media_entries WHERE thumbnail_path <> '' "
                                              "OR playback_adapter IS NOT NULL OR last_analyzed IS NOT NULL"))
                        .isEmpty());
        // Marks that any further import of these levels would overwrite.
        ASSERT_TRUE(store.exec(QStringLiteral("UPDATE library_hashes SET last_scanned = 1")));
        ASSERT_TRUE(store.exec(QStringLiteral("UPDATE media_entries SET updated_at = '2001-01-01T00:00:00'")));
    }
    EXPECT_TRUE(QDir(data.filePath(QStringLiteral("waveforms"))).isEmpty());
    EXPECT_TRUE(QDir(data.filePath(QStringLiteral("thumbnails"))).isEmpty());

    // A new folder level the next walk must reach shows that it ran; the
    // unchanged levels stay as they were.
    ASSERT_TRUE(QDir().mkpath(media.filePath(QStringLiteral("zz-later"))));
    ASSERT_TRUE(QFile::copy(media.filePath(QStringLiteral("tone.wav")), media.filePath(QStringLiteral("zz-later/again.wav"))));
    const ConsoleEnd second = runConsole(data.path(), [&](QProcess &process) {
        waitForStore(process, arena, [](const Store &store) {
            return store.rows(QStringLiteral("SELECT id FROM media_entries WHERE relative_path = 'zz-later/again.wav'"))
                       .size()
                   == 1;
        });
    });
    EXPECT_EQ(second.exitCode, 0) << qPrintable(second.output);
    const Store store(arena);
    EXPECT_EQ(store.rows(QStringLiteral("SELECT relative_path, last_scanned FROM library_hashes "
                                        "WHERE relative_path <> 'zz-later' ORDER BY relative_path")),
              (QStringList{QStringLiteral("|1"), QStringLiteral("clips|1")}));
    EXPECT_EQ(store.rows(QStringLiteral("SELECT COUNT(*) FROM media_entries WHERE updated_at = '2001-01-01T00:00:00'")),
              QStringList{QStringLiteral("3")});
}

} // namespace
