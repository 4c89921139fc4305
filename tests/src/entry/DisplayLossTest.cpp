// The console on an X display that goes away under it, with a canvas window
// shown: it ends with status 1 and one critical line, never in a crash.

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString console()
{
    return qEnvironmentVariable("HVX_BUILD_DIR") + QStringLiteral("/bin/halvorix");
}

// A virtual X server on a display number of its own choosing.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        m_server.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x720x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(-1))
            return;
        QByteArray out;
        while (!out.contains('\n') && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            m_name = QStringLiteral(":%1").arg(number);
    }
    ~OwnDisplay() { kill(); }

    QString name() const { return m_name; }
    void kill()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        m_server.waitForFinished(-1);
    }

private:
    QProcess m_server;
    QString m_name;
};

struct Console
{
    QProcess process;
    QString out;

    void start(const QString &display, const QString &dataFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(console(), {QStringLiteral("--data-dir"), dataFolder});
        ASSERT_TRUE(process.waitForStarted(-1));
    }
    // False when the console ended first.
    bool waitFor(const QString &text)
    {
        while (!out.contains(text)) {
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            out += QString::fromLocal8Bit(process.readAll());
        }
        return true;
    }
    void waitForEnd()
    {
        while (process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += QString::fromLocal8Bit(process.readAll());
        }
        process.waitForFinished(-1);
        out += QString::fromLocal8Bit(process.readAll());
    }
};

// A shown canvas without outputs: the console opens its floating window.
bool addShownCanvas(const QString &dataFolder)
{
    bool added = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("display_loss"));
        db.setDatabaseName(QDir(dataFolder).filePath(QStringLiteral("arena.db")));
        added = db.open() && QSqlQuery(db).exec(QStringLiteral(
                                 "INSERT INTO canvas(id, name, parameterisation, resolution_w, resolution_h, "
                                 "show_window) VALUES('lost', 'Main', 0, 1280, 720, 1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("display_loss"));
    return added;
}

TEST(ConsoleProcess, ALostDisplayEndsTheConsoleWithStatusOneAndOneCriticalLine)
{
    // The test brings its own display; once is enough.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "runs in the offscreen variant only";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty());

    // A first run makes the stores, which then get the canvas.
    {
        Console first;
        first.start(display.name(), data.path());
        ASSERT_TRUE(first.waitFor(QStringLiteral("First window drawn"))) << qPrintable(first.out);
        first.process.terminate();
        first.waitForEnd();
        ASSERT_EQ(first.process.exitCode(), 0) << qPrintable(first.out);
    }
    ASSERT_TRUE(addShownCanvas(data.path()));

    Console second;
    second.start(display.name(), data.path());
    ASSERT_TRUE(second.waitFor(QStringLiteral("CanvasCompositor: construction"))) << qPrintable(second.out);
    ASSERT_TRUE(second.waitFor(QStringLiteral("First window drawn"))) << qPrintable(second.out);
    display.kill();
    second.waitForEnd();

    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit) << qPrintable(second.out);
    EXPECT_EQ(second.process.exitCode(), 1) << qPrintable(second.out);
    EXPECT_EQ(second.out.count(QStringLiteral("The connection to the display was lost")), 1) << qPrintable(second.out);
    EXPECT_FALSE(second.out.contains(QStringLiteral("pure virtual"))) << qPrintable(second.out);
}

} // namespace
