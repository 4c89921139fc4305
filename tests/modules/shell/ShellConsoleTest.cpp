// The console with its real main window on a virtual display: the title
// names the data folder, the documents load without a warning, external
// control gets the key image style, the open strip shows its panel, the tab
// glyphs are drawn, and SIGTERM still ends the run cleanly.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString buildDir()
{
    return qEnvironmentVariable("HVX_BUILD_DIR");
}

struct HarnessRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

HarnessRun runHarness(const QStringList &args, const QString &shots = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!shots.isEmpty())
        env.insert(QStringLiteral("HVX_HARNESS_SHOTS"), shots);
    process.setProcessEnvironment(env);
    process.start(buildDir() + QStringLiteral("/tests/entry_harness"), args);
    EXPECT_TRUE(process.waitForStarted(-1));
    process.waitForFinished(-1);
    HarnessRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString reported(const QString &err, const QString &what)
{
    const QString prefix = QStringLiteral("harness: ") + what + QLatin1Char(' ');
    for (const QString &line : err.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// Any warning about a window document, such as a missing singleton or a
// binding on null, names the document's file and line.
bool hasDocumentWarning(const QString &text)
{
    static const QRegularExpression document(QStringLiteral("\\b(Main|Configuration|ShellTopBar|SettingsNav)"
                                                            "\\w*\\.qml:\\d+"));
    return document.match(text).hasMatch();
}

// The glyph of the first tab sits right of the logo, in the bar's middle
// band below the 28 px menu bar; some pixel there must be far brighter than
// the bar.
bool firstGlyphHasInk(const QImage &image)
{
    const int x0 = 12 + 24 + 12 + 14;
    const int top = 28;
    int brightest = 0;
    for (int y = top + 14; y < top + 34; ++y) {
        for (int x = x0; x < x0 + 18; ++x)
            brightest = qMax(brightest, qGray(image.pixel(x, y)));
    }
    return brightest > 120;
}

} // namespace

TEST(ShellConsole, TitleNamesTheDataFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = QDir(root.path()).filePath(QStringLiteral("Show A"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString shots = buildDir() + QStringLiteral("/test-artifacts/screenshots");
    ASSERT_TRUE(QDir().mkpath(shots));

    const HarnessRun run = runHarness({QStringLiteral("--data-dir"), data}, shots);

    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.out + run.err);
    EXPECT_EQ(reported(run.err, QStringLiteral("title")), QStringLiteral("Halvorix — Show A")) << qPrintable(run.err);
    EXPECT_FALSE(hasDocumentWarning(run.out + run.err)) << qPrintable(run.out + run.err);
    EXPECT_EQ(reported(run.err, QStringLiteral("key image style")),
              QStringLiteral("1 Open Sans #0070b0 #063e67 #000000"))
        << qPrintable(run.err);
    // The default buses give the strip something to show.
    EXPECT_EQ(reported(run.err, QStringLiteral("open strip")), QStringLiteral("shows its panel"))
        << qPrintable(run.err);

    for (const char *name : {"main-1920x1080.png", "main-1366x768.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(shots).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(firstGlyphHasInk(image));
    }
}

TEST(ShellConsole, TitleWithoutDataFolderIsTheProductName)
{
    const HarnessRun run = runHarness({});

    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.out + run.err);
    EXPECT_EQ(reported(run.err, QStringLiteral("title")), QStringLiteral("Halvorix")) << qPrintable(run.err);
}
