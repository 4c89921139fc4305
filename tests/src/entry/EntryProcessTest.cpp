// The console as a process: command-line errors, the window sequence from
// splash to main window, and an orderly end on SIGTERM. Runs on whatever
// display the test runs on (offscreen, or Xvfb for the _xvfb variant).

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

QString buildDir()
{
    return qEnvironmentVariable("HVX_BUILD_DIR");
}

QString console()
{
    return buildDir() + QStringLiteral("/bin/halvorix");
}

QString harness()
{
    return buildDir() + QStringLiteral("/tests/entry_harness");
}

struct ProcessRun
{
    int exitCode = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QString out;
    QString err;
};

// Runs a program to its end. When `terminateAfter` is given, SIGTERM is sent
// once that text has appeared on standard output.
ProcessRun run(const QString &program, const QStringList &args, const QString &terminateAfter = {},
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    EXPECT_TRUE(process.waitForStarted(-1)) << qPrintable(program);

    ProcessRun result;
    bool terminated = false;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        result.out += QString::fromLocal8Bit(process.readAllStandardOutput());
        if (!terminateAfter.isEmpty() && !terminated && result.out.contains(terminateAfter)) {
            terminated = true;
            process.terminate();
        }
    }
    process.waitForFinished(-1);
    result.out += QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    return result;
}

const QString kThreadStillRunning = QStringLiteral("Destroyed while thread");

// The lines every start logs, in order, as their texts end.
QStringList startLines(const QString &dataFolder)
{
    return {
        QStringLiteral("Data folder: %1 (--data-dir)").arg(dataFolder),
        QStringLiteral("\"Loading configuration…\""),
        QStringLiteral("\"Loading media library…\""),
        QStringLiteral("\"Starting media engine…\""),
        QStringLiteral("\"Starting audio…\""),
        QStringLiteral("\"Starting video canvases…\""),
        QStringLiteral("\"Loading hot buttons…\""),
        QStringLiteral("\"Loading sequences…\""),
        QStringLiteral("\"Connecting controllers…\""),
        QStringLiteral("Initialization complete"),
        QStringLiteral("Startup complete"),
    };
}

QString withoutColours(QString text)
{
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    return text.remove(colour);
}

// True when, for each text in turn, a later line than the previous match ends
// with a space and that text.
bool inOrder(const QStringList &lines, const QStringList &texts)
{
    qsizetype next = 0;
    for (const QString &text : texts) {
        while (next < lines.size() && !lines.at(next).trimmed().endsWith(QLatin1Char(' ') + text))
            ++next;
        if (next == lines.size())
            return false;
        ++next;
    }
    return true;
}

QStringList harnessWindows(const QString &stderrText)
{
    QStringList windows;
    for (const QString &line : stderrText.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("harness: window ")))
            windows << line.mid(16);
    }
    return windows;
}

// A console left running while the test does something else.
class RunningConsole
{
public:
    explicit RunningConsole(const QStringList &args, const QString &program = console())
    {
        m_process.start(program, args);
        EXPECT_TRUE(m_process.waitForStarted(-1)) << qPrintable(program);
    }
    ~RunningConsole()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }

    // Reads standard output until the text appears; false when the console
    // ended first.
    bool waitFor(const QString &text)
    {
        while (!m_out.contains(text)) {
            if (m_process.state() == QProcess::NotRunning) {
                m_out += QString::fromLocal8Bit(m_process.readAllStandardError());
                return false;
            }
            m_process.waitForReadyRead(100);
            m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        }
        return true;
    }

    ProcessRun terminate()
    {
        m_process.terminate();
        return finish();
    }

    ProcessRun kill()
    {
        m_process.kill();
        return finish();
    }

    // Freezes and thaws the console: a frozen console still holds its lock
    // but writes nothing, so a folder snapshot taken meanwhile stays true.
    void pause() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

    QString out() const { return m_out; }

private:
    ProcessRun finish()
    {
        m_process.waitForFinished(-1);
        ProcessRun result;
        result.out = m_out + QString::fromLocal8Bit(m_process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(m_process.readAllStandardError());
        result.exitCode = m_process.exitCode();
        result.status = m_process.exitStatus();
        return result;
    }

    QProcess m_process;
    QString m_out;
};

// Runs a console that is expected to refuse its start. On a display it then
// waits in its alert for an answer, so once the refusal is on standard error
// it is asked to quit, as an operator or a service manager would.
ProcessRun runRefused(const QStringList &args, const QString &line)
{
    QProcess process;
    process.start(console(), args);
    EXPECT_TRUE(process.waitForStarted(-1));
    ProcessRun result;
    // Only a console with a display waits in its alert for an answer; without
    // one it ends by itself, and a quit request sent meanwhile would race its
    // exit.
    bool asked = QProcessEnvironment::systemEnvironment().value(QStringLiteral("QT_QPA_PLATFORM"))
                 == QLatin1String("offscreen");
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        result.out += QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err += QString::fromLocal8Bit(process.readAllStandardError());
        if (!asked && result.err.contains(line)) {
            asked = true;
            process.terminate();
        }
    }
    process.waitForFinished(-1);
    result.out += QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err += QString::fromLocal8Bit(process.readAllStandardError());
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    return result;
}

// Every file under a folder with its size, modification time and contents.
QMap<QString, QString> folderState(const QString &folder)
{
    QMap<QString, QString> state;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString entry = info.isDir() ? QStringLiteral("folder")
                                     : QStringLiteral("%1 bytes, %2").arg(info.size()).arg(
                                           info.lastModified().toString(Qt::ISODateWithMs));
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += QStringLiteral(", ") + QString::fromLatin1(
                             QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        state.insert(QDir(folder).relativeFilePath(path), entry);
    }
    return state;
}

QString lockFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("halvorix.lock"));
}

// The process id the folder's lock names; 0 when there is no lock.
qint64 lockOwner(const QString &folder)
{
    QFile file(lockFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
}

QString refusalLine(const QString &folder)
{
    return QStringLiteral("Halvorix: another console is already using the data folder %1").arg(folder);
}

} // namespace

TEST(ConsoleProcess, DataDirErrorsExitWithOneAndCreateNothing)
{
    struct Case
    {
        QStringList args;
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("--data-dir")}, QStringLiteral("--data-dir needs a folder path")},
        {{QStringLiteral("--data-dir=")}, QStringLiteral("--data-dir needs a folder path")},
        {{QStringLiteral("--data-dir"), QStringLiteral("--gpu-diagnostics")},
         QStringLiteral("--data-dir needs a folder path")},
        {{QStringLiteral("--data-dir=/proc/hvx-no-such-folder")},
         QStringLiteral("cannot create the data folder /proc/hvx-no-such-folder")},
        {{QStringLiteral("--data-dir"), QStringLiteral("/proc/sys")},
         QStringLiteral("the data folder /proc/sys is not writable")},
    };

    const QString home = qEnvironmentVariable("HOME");
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QStringList homeBefore = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QStringList dataBefore = QDir(dataHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(QLatin1Char(' '))));
        const ProcessRun r = run(console(), c.args);
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Halvorix: ") + c.message)) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), homeBefore);
    EXPECT_EQ(QDir(dataHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), dataBefore);
}

TEST(ConsoleProcess, StartsThenEndsCleanlyOnSigterm)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());

    const ProcessRun r = run(console(), {QStringLiteral("--data-dir"), data.path()},
                      QStringLiteral("First window drawn"));

    EXPECT_EQ(r.status, QProcess::NormalExit) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    EXPECT_FALSE(r.out.contains(kThreadStillRunning) || r.err.contains(kThreadStillRunning)) << qPrintable(r.err);
    // Log lines are coloured, whether or not standard output is a terminal.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\x1b[34m[INFO]\x1b[0m \x1b[36mcore.config\x1b[0m")))
        << qPrintable(r.out);

    // The console and the log file tell the start in the same order.
    const QStringList expected = startLines(data.path());
    const QStringList console = withoutColours(r.out).split(QLatin1Char('\n'));
    EXPECT_TRUE(inOrder(console, expected)) << qPrintable(r.out);
    QFile log(data.filePath(QStringLiteral("logs/app.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList logLines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(inOrder(logLines, expected)) << qPrintable(logLines.join(QLatin1Char('\n')));

    // Every connection on the show store was closed and folded its log in.
    const QFileInfo wal(data.filePath(QStringLiteral("arena.db-wal")));
    EXPECT_TRUE(!wal.exists() || wal.size() == 0) << wal.size();
}

// A quit request that arrives while the start-up manager is still opening the
// stores or stepping through start-up ends the program just as cleanly.
TEST(ConsoleProcess, SigtermDuringStartUpEndsCleanly)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());

    const ProcessRun r = run(console(), {QStringLiteral("--data-dir"), data.path()}, QStringLiteral("Data folder:"));

    EXPECT_EQ(r.status, QProcess::NormalExit) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    EXPECT_FALSE(r.out.contains(kThreadStillRunning) || r.err.contains(kThreadStillRunning)) << qPrintable(r.err);
}

TEST(ConsoleProcess, WindowSequenceFromSplashToMainWindow)
{
    struct Case
    {
        const char *name;
        bool setupCompleted;
        QStringList windows;
    };
    const Case cases[] = {
        {"first run", false, {QStringLiteral("Splash"), QStringLiteral("SetupFlow"), QStringLiteral("Main")}},
        {"set up", true, {QStringLiteral("Splash"), QStringLiteral("Main")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        if (c.setupCompleted) {
            QSettings profile(data.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
            profile.setValue(QStringLiteral("setupCompleted"), true);
        }

        const ProcessRun r = run(harness(), {QStringLiteral("--data-dir"), data.path()});

        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
        EXPECT_EQ(harnessWindows(r.err), c.windows) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QStringLiteral("First window drawn"))) << qPrintable(r.out);
        QSettings profile(data.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        EXPECT_TRUE(profile.value(QStringLiteral("setupCompleted")).toBool());

        // Set up once, the console goes straight to the main window.
        const ProcessRun again = run(harness(), {QStringLiteral("--data-dir"), data.path()});
        EXPECT_EQ(again.exitCode, 0) << qPrintable(again.out + again.err);
        EXPECT_EQ(harnessWindows(again.err), QStringList({QStringLiteral("Splash"), QStringLiteral("Main")}))
            << qPrintable(again.err);
    }
}

TEST(ConsoleProcess, BrokenSplashEndsWithMinusOneWithoutEventLoop)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HVX_HARNESS_DOCUMENTS"), QStringLiteral(HVX_BROKEN_DOCUMENTS));

    const ProcessRun r = run(harness(), {QStringLiteral("--data-dir"), data.path()}, {}, env);

    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 255) << qPrintable(r.out + r.err);
    EXPECT_TRUE(harnessWindows(r.err).isEmpty()) << qPrintable(r.err);
    // The start-up manager is still built and torn down; the steps never run.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Data folder:"))) << qPrintable(r.out);
    EXPECT_FALSE(r.out.contains(QStringLiteral("Startup complete")));
}

// A second console on a folder in use leaves it alone; the first one runs on.
TEST(ConsoleProcess, SecondConsoleOnAFolderInUseChangesNothingAndExitsWithOne)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QStringList args{QStringLiteral("--data-dir"), data.path()};
    RunningConsole first(args);
    ASSERT_TRUE(first.waitFor(QStringLiteral("First window drawn"))) << qPrintable(first.out());
    // The first console may still be logging (engine start, late step lines):
    // only the second console's effect on the folder is under test.
    first.pause();
    auto thaw = qScopeGuard([&first] { first.resume(); });
    const QMap<QString, QString> before = folderState(data.path());
    ASSERT_TRUE(before.contains(QStringLiteral("arena.db")));
    ASSERT_TRUE(before.contains(QStringLiteral("halvorix.lock")));

    const ProcessRun second = runRefused(args, refusalLine(data.path()));

    EXPECT_EQ(second.status, QProcess::NormalExit);
    EXPECT_EQ(second.exitCode, 1) << qPrintable(second.out + second.err);
    EXPECT_TRUE(second.err.contains(refusalLine(data.path()))) << qPrintable(second.err);
    EXPECT_TRUE(second.out.isEmpty()) << qPrintable(second.out);
    EXPECT_EQ(folderState(data.path()), before);
    thaw.dismiss();
    first.resume();

    const ProcessRun end = first.terminate();
    EXPECT_EQ(end.status, QProcess::NormalExit) << qPrintable(end.err);
    EXPECT_EQ(end.exitCode, 0) << qPrintable(end.err);
    EXPECT_FALSE(QFile::exists(lockFile(data.path()))) << "the lock goes last in teardown";
}

TEST(ConsoleProcess, AKilledConsoleNeverBlocksTheNextStart)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QStringList args{QStringLiteral("--data-dir"), data.path()};
    {
        RunningConsole killed(args);
        ASSERT_TRUE(killed.waitFor(QStringLiteral("Startup complete"))) << qPrintable(killed.out());
        EXPECT_EQ(killed.kill().status, QProcess::CrashExit);
    }
    ASSERT_TRUE(QFile::exists(lockFile(data.path()))) << "kill -9 leaves the lock behind";

    const ProcessRun next = run(console(), args, QStringLiteral("First window drawn"));
    EXPECT_EQ(next.exitCode, 0) << qPrintable(next.out + next.err);
    EXPECT_TRUE(next.out.contains(QStringLiteral("Startup complete"))) << qPrintable(next.out);
}

TEST(ConsoleProcess, ConsolesOnDifferentFoldersRunSideBySide)
{
    QTemporaryDir one;
    QTemporaryDir two;
    ASSERT_TRUE(one.isValid() && two.isValid());
    RunningConsole first({QStringLiteral("--data-dir"), one.path()});
    RunningConsole second({QStringLiteral("--data-dir"), two.path()});
    EXPECT_TRUE(first.waitFor(QStringLiteral("Startup complete"))) << qPrintable(first.out());
    EXPECT_TRUE(second.waitFor(QStringLiteral("Startup complete"))) << qPrintable(second.out());
    for (RunningConsole *console : {&first, &second}) {
        const ProcessRun end = console->terminate();
        EXPECT_EQ(end.exitCode, 0) << qPrintable(end.out + end.err);
    }
}

// The harness asks for a restart once its main window has drawn; the
// successor is this build's console on the same folder.
TEST(ConsoleProcess, RestartStartsTheSuccessorAfterTeardownAndTheSuccessorTakesTheFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HVX_HARNESS_RESTART_WITH"), console());

    const ProcessRun r = run(harness(), {QStringLiteral("--data-dir"), data.path()}, {}, env);

    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("harness: successor starts with the data folder free and the stores closed")))
        << qPrintable(r.err);
    static const QRegularExpression pidLine(QStringLiteral("harness: successor pid (\\d+)"));
    const QRegularExpressionMatch match = pidLine.match(r.err);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(r.err);
    const qint64 successor = match.captured(1).toLongLong();
    ASSERT_GT(successor, 0);
    // Not a child of this test: ended here whatever happens below.
    const auto stop = qScopeGuard([&] {
        if (lockOwner(data.path()) == successor)
            ::kill(pid_t(successor), SIGKILL);
    });

    // The successor logs to the same file; its own start ends the file.
    QFile log(data.filePath(QStringLiteral("logs/app.log")));
    while (QString::fromUtf8(log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray())
               .count(QStringLiteral("Startup complete"))
           < 2) {
        log.close();
        QThread::msleep(50);
    }
    log.close();
    EXPECT_EQ(lockOwner(data.path()), successor);

    ASSERT_EQ(::kill(pid_t(successor), SIGTERM), 0);
    while (QFile::exists(lockFile(data.path())))
        QThread::msleep(50);
}
