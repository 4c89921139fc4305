#include "modules/core/config/ConfigManager.h"
#include "modules/core/logging/LoggingModel.h"
#include "tests/modules/core/logging/LogTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>
#include <sys/resource.h>

namespace {

using logtest::LogBench;
using logtest::readAll;
using logtest::writeAll;

struct LineCase
{
    const char *name;
    const char *level;
    const char *message;
    const char *module;
    const char *category;
    const char *context;
    const char *line;
};

void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class LogFileLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LogFileLine, IsWrittenAsOneFormattedLine)
{
    const LineCase &c = GetParam();
    LogBench bench;
    auto model = bench.makeModel();

    model->addLogEntry(QString::fromUtf8(c.level), QString::fromUtf8(c.message), QString::fromUtf8(c.module),
                       QString::fromUtf8(c.category), QString::fromUtf8(c.context));

    EXPECT_EQ(readAll(bench.logPath()), QByteArray(c.line));
    // The row carries the same moment, time of day only.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0), LoggingModel::TimestampRole).toString(),
              QStringLiteral("18:02:11.042"));
    EXPECT_TRUE(bench.reports.text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, LogFileLine,
    ::testing::Values(
        LineCase{"ModuleCategoryTag", "WARNING", "text of the message", "av", "audio", "tag",
                 "[2025-03-14 18:02:11.042] [WARNING] [av.audio] [tag] text of the message\n"},
        LineCase{"ModuleWithoutCategory", "INFO", "zone armed", "perimeter", "", "",
                 "[2025-03-14 18:02:11.042] [INFO] [perimeter.] zone armed\n"},
        LineCase{"CategoryWithoutModuleIsLeftOut", "DEBUG", "probe", "", "audio", "",
                 "[2025-03-14 18:02:11.042] [DEBUG] probe\n"},
        LineCase{"TagWithoutModule", "CRITICAL", "gone", "", "", "NDI",
                 "[2025-03-14 18:02:11.042] [CRITICAL] [NDI] gone\n"},
        LineCase{"BareRow", "FATAL", "out of memory", "", "", "",
                 "[2025-03-14 18:02:11.042] [FATAL] out of memory\n"},
        LineCase{"LineBreaksUnchanged", "INFO", "first\nsecond\n  third", "core", "config", "",
                 "[2025-03-14 18:02:11.042] [INFO] [core.config] first\nsecond\n  third\n"},
        LineCase{"PlaceholdersAndUtf8Unchanged", "INFO", "%1 %2 \xC3\xA9t\xC3\xA9 \xE2\x80\x94 [x]", "core",
                 "config", "%1", "[2025-03-14 18:02:11.042] [INFO] [core.config] [%1] %1 %2 \xC3\xA9t\xC3\xA9 \xE2\x80\x94 [x]\n"}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST(LogFile, LinesAppendAcrossModelsAndClearLeavesTheFile)
{
    LogBench bench;
    ASSERT_TRUE(QDir().mkpath(bench.logsPath));
    ASSERT_TRUE(writeAll(bench.logPath(), "from an earlier run\n"));
    auto model = bench.makeModel();

    model->addLogEntry(QStringLiteral("INFO"), QStringLiteral("a"), QString(), QString(), QString());
    bench.clock.now = bench.clock.now.addMSecs(1001);
    model->addLogEntry(QStringLiteral("INFO"), QStringLiteral("b"), QString(), QString(), QString());
    model->clear();

    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(readAll(bench.logPath()), QByteArray("from an earlier run\n"
                                                   "[2025-03-14 18:02:11.042] [INFO] a\n"
                                                   "[2025-03-14 18:02:12.043] [INFO] b\n"));
}

TEST(LogFile, DroppedEntriesWriteNoLine)
{
    LogBench bench;
    auto model = bench.makeModel();
    model->addLogEntry(QString(), QStringLiteral("no level"), QStringLiteral("core"), QString(), QString());
    // What the handler passes for a text that was only a tag.
    model->addLogEntry(QStringLiteral("INFO"), QString(), QStringLiteral("core"), QString(), QStringLiteral("tag"));

    EXPECT_TRUE(QFileInfo::exists(bench.logPath()));
    EXPECT_EQ(readAll(bench.logPath()), QByteArray());
}

TEST(LogFile, ProductionModelWritesIntoTheDataFolder)
{
    const QString path = ConfigManager::storageLocation() + QStringLiteral("/logs/app.log");
    const qint64 before = QFileInfo(path).size();
    {
        LoggingModel model;
        model.addLogEntry(QStringLiteral("INFO"), QStringLiteral("into the data folder"), QStringLiteral("core"),
                          QStringLiteral("config"), QString());
    }
    const QByteArray added = readAll(path).mid(before);
    EXPECT_TRUE(added.startsWith('[')) << added.constData();
    EXPECT_TRUE(added.endsWith("] [INFO] [core.config] into the data folder\n")) << added.constData();
}

class Producer : public QThread
{
public:
    Producer(LoggingModel *model, int count) : m_model(model), m_count(count) {}

protected:
    void run() override
    {
        for (int i = 0; i < m_count; ++i)
            m_model->addLogEntry(QStringLiteral("INFO"), QStringLiteral("w%1").arg(i), QString(), QString(),
                                 QString());
    }

private:
    LoggingModel *m_model;
    int m_count;
};

TEST(LogFile, WorkerLinesAreInTheFileBeforeTheRowsArrive)
{
    LogBench bench;
    auto model = bench.makeModel();
    constexpr int kEntries = 50;
    Producer producer(model.get(), kEntries);
    producer.start();
    ASSERT_TRUE(producer.wait());

    const QList<QByteArray> lines = readAll(bench.logPath()).split('\n');
    ASSERT_EQ(lines.size(), kEntries + 1); // the last split is after the final line feed
    for (int i = 0; i < kEntries; ++i)
        EXPECT_TRUE(lines.at(i).endsWith(" [INFO] w" + QByteArray::number(i))) << lines.at(i).constData();
    EXPECT_EQ(model->rowCount(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == kEntries; }, 30000));
}

// --- Rotation -------------------------------------------------------------

constexpr const char *kLine = "[2025-03-14 18:02:11.042] [INFO] next\n";

void logNext(LoggingModel &model)
{
    model.addLogEntry(QStringLiteral("INFO"), QStringLiteral("next"), QString(), QString(), QString());
}

bool makeSizedFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

struct BoundaryCase
{
    qint64 size;
    bool rotates;
};

void PrintTo(const BoundaryCase &c, std::ostream *out)
{
    *out << c.size << " bytes";
}

class LogRotationBoundary : public ::testing::TestWithParam<BoundaryCase>
{
};

TEST_P(LogRotationBoundary, RotatesOnlyAboveFiveMebibytes)
{
    const BoundaryCase c = GetParam();
    LogBench bench;
    ASSERT_TRUE(QDir().mkpath(bench.logsPath));
    ASSERT_TRUE(makeSizedFile(bench.logPath(), c.size));
    auto model = bench.makeModel();

    logNext(*model);

    const qint64 lineSize = qint64(qstrlen(kLine));
    if (c.rotates) {
        EXPECT_EQ(QFileInfo(bench.logPath(QStringLiteral("app.1.log"))).size(), c.size);
        EXPECT_EQ(readAll(bench.logPath()), QByteArray(kLine));
    } else {
        EXPECT_FALSE(QFileInfo::exists(bench.logPath(QStringLiteral("app.1.log"))));
        EXPECT_EQ(QFileInfo(bench.logPath()).size(), c.size + lineSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogRotationBoundary,
                         ::testing::Values(BoundaryCase{0, false}, BoundaryCase{5242879, false},
                                           BoundaryCase{5242880, false}, BoundaryCase{5242881, true},
                                           BoundaryCase{6000000, true}));

struct ShiftCase
{
    const char *name;
    QList<int> present; // numbered old logs before the rotation
};

void PrintTo(const ShiftCase &c, std::ostream *out)
{
    *out << c.name;
}

class LogRotationShift : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P(LogRotationShift, MovesEachOldLogUpOneAndDropsTheFifth)
{
    const ShiftCase &c = GetParam();
    LogBench bench;
    ASSERT_TRUE(QDir().mkpath(bench.logsPath));
    const auto numbered = [&](int n) { return bench.logPath(QStringLiteral("app.%1.log").arg(n)); };
    for (int n : c.present)
        ASSERT_TRUE(writeAll(numbered(n), "old " + QByteArray::number(n)));
    ASSERT_TRUE(makeSizedFile(bench.logPath(), LoggingModel::kRotateAboveBytes + 1));
    auto model = bench.makeModel();

    logNext(*model);

    EXPECT_EQ(readAll(bench.logPath()), QByteArray(kLine));
    EXPECT_EQ(QFileInfo(numbered(1)).size(), LoggingModel::kRotateAboveBytes + 1);
    for (int n = 2; n <= 5; ++n) {
        if (c.present.contains(n - 1))
            EXPECT_EQ(readAll(numbered(n)), "old " + QByteArray::number(n - 1)) << n;
        else
            EXPECT_FALSE(QFileInfo::exists(numbered(n))) << n;
    }
    const QStringList files = QDir(bench.logsPath).entryList(QDir::Files);
    EXPECT_LE(files.size(), 6) << qPrintable(files.join(QLatin1Char(' ')));

    // The new app.log goes on taking lines.
    logNext(*model);
    EXPECT_EQ(readAll(bench.logPath()), QByteArray(kLine) + kLine);
}

INSTANTIATE_TEST_SUITE_P(
    OldLogs, LogRotationShift,
    ::testing::Values(ShiftCase{"None", {}}, ShiftCase{"FirstTwo", {1, 2}}, ShiftCase{"WithGaps", {2, 4}},
                      ShiftCase{"AllFive", {1, 2, 3, 4, 5}}),
    [](const ::testing::TestParamInfo<ShiftCase> &info) { return std::string(info.param.name); });

// When the oldest log cannot be removed nothing can move up. No old log may be
// lost, the lines go on into the big app.log, and the next line tries again.
TEST(LogRotation, BlockedRotationLosesNothingAndRetries)
{
    LogBench bench;
    ASSERT_TRUE(QDir().mkpath(bench.logsPath));
    const auto numbered = [&](int n) { return bench.logPath(QStringLiteral("app.%1.log").arg(n)); };
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(writeAll(numbered(n), "old " + QByteArray::number(n)));
    // A folder with something in it cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(numbered(5) + QStringLiteral("/keep")));
    const qint64 bigSize = LoggingModel::kRotateAboveBytes + 1;
    ASSERT_TRUE(makeSizedFile(bench.logPath(), bigSize));
    auto model = bench.makeModel();

    logNext(*model);
    logNext(*model);

    const qint64 lineSize = qint64(qstrlen(kLine));
    EXPECT_EQ(QFileInfo(bench.logPath()).size(), bigSize + 2 * lineSize);
    EXPECT_TRUE(readAll(bench.logPath()).endsWith(QByteArray(kLine) + kLine));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(readAll(numbered(n)), "old " + QByteArray::number(n)) << n;
    EXPECT_TRUE(bench.reports.text().isEmpty()) << qPrintable(bench.reports.text());

    ASSERT_TRUE(QDir(numbered(5)).removeRecursively());
    logNext(*model);
    EXPECT_EQ(readAll(bench.logPath()), QByteArray(kLine));
    EXPECT_EQ(QFileInfo(numbered(1)).size(), bigSize + 2 * lineSize);
    EXPECT_EQ(readAll(numbered(5)), "old 4");
}

// Threads that log while the file is due for rotation: one rotation, no line
// lost, torn or left in the old file.
TEST(LogRotation, ConcurrentWritersRotateOnce)
{
    LogBench bench;
    ASSERT_TRUE(QDir().mkpath(bench.logsPath));
    const qint64 bigSize = LoggingModel::kRotateAboveBytes + 1;
    ASSERT_TRUE(makeSizedFile(bench.logPath(), bigSize));
    auto model = bench.makeModel();

    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::unique_ptr<Producer>> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.push_back(std::make_unique<Producer>(model.get(), kEach));
    for (auto &producer : producers)
        producer->start();
    for (auto &producer : producers)
        ASSERT_TRUE(producer->wait());

    EXPECT_EQ(QFileInfo(bench.logPath(QStringLiteral("app.1.log"))).size(), bigSize);
    EXPECT_FALSE(QFileInfo::exists(bench.logPath(QStringLiteral("app.2.log"))));
    QList<QByteArray> lines = readAll(bench.logPath()).split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_EQ(lines.size(), kThreads * kEach);
    QMap<QByteArray, int> seen;
    for (const QByteArray &line : lines) {
        ASSERT_TRUE(line.startsWith("[2025-03-14 18:02:11.042] [INFO] w")) << line.constData();
        ++seen[line];
    }
    for (int i = 0; i < kEach; ++i)
        EXPECT_EQ(seen.value("[2025-03-14 18:02:11.042] [INFO] w" + QByteArray::number(i)), kThreads) << i;
}

// --- Lines that cannot be written ----------------------------------------

void logThree(LoggingModel &model)
{
    for (const char *text : {"one", "two", "three"})
        model.addLogEntry(QStringLiteral("INFO"), QString::fromLatin1(text), QString(), QString(), QString());
}

TEST(LogFileTrouble, UnusableFolderIsReportedOnceAndRowsStillArrive)
{
    LogBench bench;
    // "logs" cannot be made where a plain file stands in the way.
    const QString blocker = bench.dir->filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(writeAll(blocker, "a file"));
    bench.logsPath = blocker + QStringLiteral("/logs");
    auto model = bench.makeModel();

    logThree(*model);

    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(bench.reports.lineCount(), 1) << qPrintable(bench.reports.text());
    EXPECT_TRUE(bench.reports.text().contains(bench.logsPath + QStringLiteral("/app.log")))
        << qPrintable(bench.reports.text());
}

TEST(LogFileTrouble, FullDiskIsReportedOnce)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "/dev/full is not available here";
    LogBench bench;
    ASSERT_TRUE(QDir().mkpath(bench.logsPath));
    // Every write to /dev/full fails with "no space left on device".
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), bench.logPath()));
    auto model = bench.makeModel();

    logThree(*model);

    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(bench.reports.lineCount(), 1) << qPrintable(bench.reports.text());
    EXPECT_TRUE(bench.reports.text().contains(QStringLiteral("app.log"))) << qPrintable(bench.reports.text());
}

// Caps the size of files this process may write, the way a full disk would,
// and lifts the cap again. The signal a write over the cap raises is ignored
// meanwhile. Pipes and the in-memory report stream are not affected.
class FileSizeCap
{
public:
    FileSizeCap()
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeCap()
    {
        lift();
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeCap(const FileSizeCap &) = delete;
    FileSizeCap &operator=(const FileSizeCap &) = delete;

    bool capAt(qint64 bytes)
    {
        rlimit cap = m_saved;
        cap.rlim_cur = rlim_t(bytes);
        return setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = nullptr;
};

TEST(LogFileTrouble, ReportedOncePerFailureAndAgainAfterRecovery)
{
    LogBench bench;
    auto model = bench.makeModel();
    const auto log = [&](const char *text) {
        model->addLogEntry(QStringLiteral("INFO"), QString::fromLatin1(text), QString(), QString(), QString());
    };
    const auto size = [&] { return QFileInfo(bench.logPath()).size(); };
    FileSizeCap cap;

    log("first");
    // Expectations wait until the cap is lifted: gtest's own output may be a file.
    ASSERT_TRUE(cap.capAt(size()));
    log("lost one");
    log("lost two");
    cap.lift();
    const int reportsWhileFull = bench.reports.lineCount();

    log("back");
    const int reportsAfterRecovery = bench.reports.lineCount();

    // This time the line stops part way through.
    ASSERT_TRUE(cap.capAt(size() + 10));
    log("cut off in the middle");
    cap.lift();
    log("after");

    EXPECT_EQ(reportsWhileFull, 1);
    EXPECT_EQ(reportsAfterRecovery, 1);
    EXPECT_EQ(bench.reports.lineCount(), 2) << qPrintable(bench.reports.text());
    EXPECT_EQ(model->rowCount(), 6);

    const QList<QByteArray> lines = readAll(bench.logPath()).split('\n');
    ASSERT_EQ(lines.size(), 5) << readAll(bench.logPath()).constData();
    EXPECT_TRUE(lines.at(0).endsWith("] [INFO] first"));
    EXPECT_TRUE(lines.at(1).endsWith("] [INFO] back"));
    EXPECT_EQ(lines.at(2), QByteArray("[2025-03-1")); // the ten bytes that fitted
    // The next line starts on a line of its own.
    EXPECT_EQ(lines.at(3), QByteArray("[2025-03-14 18:02:11.042] [INFO] after"));
    EXPECT_EQ(lines.at(4), QByteArray());
}

} // namespace
