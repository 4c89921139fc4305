#include "src/startup/MessageHandler.h"
#include "tests/src/startup/QStringPrinting.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

#define RESET "\x1b[0m"
#define RED "\x1b[31m"
#define YELLOW "\x1b[33m"
#define BLUE "\x1b[34m"
#define CYAN "\x1b[36m"
#define GRAY "\x1b[90m"
#define WHITE "\x1b[97m"
#define ORANGE "\x1b[38;5;208m"

struct CrashCall
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Collects what the handler hands on, with the two console streams as
// temporary files so the exact bytes can be compared.
class Capture
{
public:
    Capture()
        : m_console(std::tmpfile())
        , m_nested(std::tmpfile())
    {
    }
    ~Capture()
    {
        std::fclose(m_console);
        std::fclose(m_nested);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    MessageTargets targets()
    {
        MessageTargets t;
        t.console = m_console;
        t.nested = m_nested;
        t.logEntry = [this](const LogLineParts &parts) { logged.push_back(parts); };
        t.crashReport = [this](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            crashCalls.push_back({type, QByteArray(context.category), text});
        };
        t.abort = [this] { ++aborts; };
        return t;
    }

    QByteArray console() const { return readAll(m_console); }
    QByteArray nested() const { return readAll(m_nested); }

    std::vector<LogLineParts> logged;
    std::vector<CrashCall> crashCalls;
    int aborts = 0;

private:
    static QByteArray readAll(std::FILE *file)
    {
        std::fflush(file);
        std::rewind(file);
        QByteArray bytes;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        return bytes;
    }

    std::FILE *m_console;
    std::FILE *m_nested;
};

struct LineCase
{
    const char *name;
    QtMsgType type;
    const char *category;
    const char *text;
    const char *console;
    LogLineParts logged;
};

const LineCase kLineCases[] = {
    {"info on a known category", QtInfoMsg, "svl.core.config", "Startup complete",
     BLUE "[INFO]" RESET " " CYAN "core.config" RESET " " WHITE "Startup complete" RESET "\n",
     {"INFO", "core", "config", "", "Startup complete"}},
    {"tag split off as context", QtDebugMsg, "hvx.av.gpu", "[Canvas 2]   frame dropped  ",
     GRAY "[DEBUG]" RESET " " CYAN "av.gpu" RESET " " ORANGE "[Canvas 2]" RESET " " WHITE "frame dropped" RESET "\n",
     {"DEBUG", "av", "gpu", "Canvas 2", "frame dropped"}},
    {"four parts keep the first two after the prefix", QtWarningMsg, "hvx.av.analysis.waveform", "slow",
     YELLOW "[WARNING]" RESET " " CYAN "av.analysis" RESET " " WHITE "slow" RESET "\n",
     {"WARNING", "av", "analysis", "", "slow"}},
    {"critical", QtCriticalMsg, "svl.core.config", "store locked",
     RED "[CRITICAL]" RESET " " CYAN "core.config" RESET " " WHITE "store locked" RESET "\n",
     {"CRITICAL", "core", "config", "", "store locked"}},
    {"empty brackets give no context", QtInfoMsg, "svl.core.config", "[] word",
     BLUE "[INFO]" RESET " " CYAN "core.config" RESET " " WHITE "word" RESET "\n",
     {"INFO", "core", "config", "", "word"}},
    {"tag on the default category is printed whole", QtInfoMsg, "default", "[tag] word",
     BLUE "[INFO] [tag] word" RESET "\n",
     {"INFO", "", "", "tag", "word"}},
    {"open bracket without a close", QtInfoMsg, "svl.core.config", "[no close here",
     BLUE "[INFO]" RESET " " CYAN "core.config" RESET " " WHITE "[no close here" RESET "\n",
     {"INFO", "core", "config", "", "[no close here"}},
    {"two parts leave the category empty", QtInfoMsg, "svl.core", "hello",
     BLUE "[INFO]" RESET " " CYAN "core." RESET " " WHITE "hello" RESET "\n",
     {"INFO", "core", "", "", "hello"}},
    {"empty module gives the short form", QtWarningMsg, "svl..config", "[x] hello",
     YELLOW "[WARNING] [x] hello" RESET "\n",
     {"WARNING", "", "config", "x", "hello"}},
    {"foreign category", QtWarningMsg, "qt.qpa.fonts", "no fonts",
     YELLOW "[WARNING] no fonts" RESET "\n",
     {"WARNING", "", "", "", "no fonts"}},
    {"prefix is case-sensitive", QtInfoMsg, "SVL.core.config", "hello",
     BLUE "[INFO] hello" RESET "\n",
     {"INFO", "", "", "", "hello"}},
    {"no category at all", QtInfoMsg, nullptr, "hello",
     BLUE "[INFO] hello" RESET "\n",
     {"INFO", "", "", "", "hello"}},
    {"unknown message type", static_cast<QtMsgType>(42), "svl.core.config", "odd",
     WHITE "[]" RESET " " CYAN "core.config" RESET " " WHITE "odd" RESET "\n",
     {"", "core", "config", "", "odd"}},
};

} // namespace

TEST(MessageHandler, ConsoleLineAndLogEntryForEachKindOfMessage)
{
    for (const LineCase &c : kLineCases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        const QMessageLogContext context(nullptr, 0, nullptr, c.category);
        handleMessage(c.type, context, QString::fromUtf8(c.text), capture.targets());

        EXPECT_EQ(capture.console(), QByteArray(c.console));

        ASSERT_EQ(capture.logged.size(), 1u);
        const LogLineParts &got = capture.logged.front();
        EXPECT_EQ(got.level, c.logged.level);
        EXPECT_EQ(got.module, c.logged.module);
        EXPECT_EQ(got.category, c.logged.category);
        EXPECT_EQ(got.context, c.logged.context);
        EXPECT_EQ(got.message, c.logged.message);

        // The crash reporter gets the message exactly as logged.
        ASSERT_EQ(capture.crashCalls.size(), 1u);
        EXPECT_EQ(capture.crashCalls.front().type, c.type);
        EXPECT_EQ(capture.crashCalls.front().category, QByteArray(c.category));
        EXPECT_EQ(capture.crashCalls.front().text, QString::fromUtf8(c.text));

        EXPECT_EQ(capture.aborts, 0);
        EXPECT_TRUE(capture.nested().isEmpty());
    }
}

TEST(MessageHandler, FatalMessageIsPrintedAndHandedOnBeforeTheProcessAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Everything goes to standard error, the stream the death test matches,
    // so the order of the lines shows the order of the steps.
    const auto fatal = [] {
        MessageTargets targets;
        targets.console = stderr;
        targets.logEntry = [](const LogLineParts &parts) {
            std::fprintf(stderr, "log model got %s\n", qPrintable(parts.message));
        };
        targets.crashReport = [](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::fprintf(stderr, "crash reporter got %s\n", qPrintable(text));
        };
        targets.abort = [] { std::abort(); };
        const QMessageLogContext context(nullptr, 0, nullptr, "svl.core.config");
        handleMessage(QtFatalMsg, context, QStringLiteral("[store] disk gone"), targets);
        std::fprintf(stderr, "still running\n");
        std::exit(0);
    };
    EXPECT_EXIT(fatal(), testing::KilledBySignal(SIGABRT),
                "\\[FATAL\\].*core\\.config.*\\[store\\].*disk gone.*"
                "log model got disk gone.*crash reporter got \\[store\\] disk gone");
}

TEST(MessageHandler, InstalledHandlerPrintsToStandardOutputWithoutLogModelOrCrashReporter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto logOnce = [] {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        qInstallMessageHandler(messageHandler);
        static const QLoggingCategory category("svl.core.config");
        qCInfo(category) << "Startup complete";
        qInstallMessageHandler(nullptr);
        std::exit(0);
    };
    EXPECT_EXIT(logOnce(), testing::ExitedWithCode(0),
                "\x1b\\[34m\\[INFO\\]\x1b\\[0m \x1b\\[36mcore\\.config\x1b\\[0m \x1b\\[97mStartup complete");
}

TEST(MessageHandler, MessageRaisedInsideTheHandlerGoesStraightToStandardError)
{
    Capture capture;
    MessageTargets targets = capture.targets();
    const QMessageLogContext context(nullptr, 0, nullptr, "svl.core.config");

    // The log model and the crash reporter both log while they record: a
    // log-file failure, a breadcrumb overflow. Without the guard the second
    // entry would wait forever for the lock its own thread holds.
    bool raised = false;
    targets.logEntry = [&](const LogLineParts &parts) {
        capture.logged.push_back(parts);
        if (!raised)
            handleMessage(QtWarningMsg, context, QStringLiteral("[file] log file not writable"), targets);
    };
    targets.crashReport = [&](QtMsgType type, const QMessageLogContext &ctx, const QString &text) {
        capture.crashCalls.push_back({type, QByteArray(ctx.category), text});
        if (!raised) {
            raised = true;
            handleMessage(QtFatalMsg, ctx, QStringLiteral("breadcrumbs lost"), targets);
        }
    };

    handleMessage(QtInfoMsg, context, QStringLiteral("Startup complete"), targets);

    EXPECT_EQ(capture.nested(), QByteArray("[WARNING] [file] log file not writable\n[FATAL] breadcrumbs lost\n"));
    EXPECT_EQ(capture.console(),
              QByteArray(BLUE "[INFO]" RESET " " CYAN "core.config" RESET " " WHITE "Startup complete" RESET "\n"));
    ASSERT_EQ(capture.logged.size(), 1u);
    EXPECT_EQ(capture.logged.front().message, QStringLiteral("Startup complete"));
    ASSERT_EQ(capture.crashCalls.size(), 1u);
    EXPECT_EQ(capture.crashCalls.front().text, QStringLiteral("Startup complete"));
    // A fatal message ends the process even when it cannot be handed on.
    EXPECT_EQ(capture.aborts, 1);

    // The guard is released afterwards: the next message is handled normally.
    handleMessage(QtInfoMsg, context, QStringLiteral("next"), targets);
    EXPECT_EQ(capture.logged.size(), 2u);
}

TEST(MessageHandler, MessagesFromOtherThreadsWaitInsteadOfBeingDiverted)
{
    Capture capture;
    MessageTargets targets = capture.targets();
    const QMessageLogContext context(nullptr, 0, nullptr, "hvx.av.gpu");

    std::thread other;
    std::atomic<bool> otherCalling = false;
    bool started = false;
    targets.logEntry = [&](const LogLineParts &parts) {
        capture.logged.push_back(parts);
        if (started)
            return;
        started = true;
        // The second message is raised while this thread is inside the
        // handler; it must queue behind the first, not count as nested.
        other = std::thread([&] {
            otherCalling = true;
            handleMessage(QtWarningMsg, context, QStringLiteral("second"), targets);
        });
        while (!otherCalling)
            std::this_thread::yield();
    };

    handleMessage(QtInfoMsg, context, QStringLiteral("first"), targets);
    other.join();

    EXPECT_TRUE(capture.nested().isEmpty());
    EXPECT_EQ(capture.console(),
              QByteArray(BLUE "[INFO]" RESET " " CYAN "av.gpu" RESET " " WHITE "first" RESET "\n"
                         YELLOW "[WARNING]" RESET " " CYAN "av.gpu" RESET " " WHITE "second" RESET "\n"));
    EXPECT_EQ(capture.logged.size(), 2u);
}
