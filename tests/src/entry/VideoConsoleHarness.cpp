// Runs the console in-process and reports, on standard error, what its Video
// step built: the thread of each picture-side object, when the step left and
// whether every singleton of the step was set by then. Once the console is
// ready it gives the data folder a canvas, a colour clip and hot button 1
// playing it there, presses it and, once pictures are presented, sends
// itself SIGTERM; every presented span reaching proof of play and the end
// of the hot-button core are reported as they happen, so the test sees
// their order.

#include "engine/show/Show.h"
#include "engine/video/VideoEngine.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/HotButtonShowCore.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasContent.h"
#include "src/InitSequence.h"
#include "src/StartupManager.h"
#include "src/entry/ConsoleEntry.h"
#include "tests/engine/videoengine/support/VideoMedia.h"
#include "tests/src/support/PictureShowSeed.h"
#include "tests/src/support/VideoStepSingletons.h"

#include <QDir>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

const char *threadOf(const QObject *object)
{
    static QByteArray name;
    name = object && object->thread() ? object->thread()->objectName().toUtf8() : QByteArray("none");
    return name.isEmpty() ? "unnamed" : name.constData();
}

void reportStep(InitSequence *root, int &left)
{
    ++left;
    const QList<QPair<const char *, const void *>> singletons = picture_show::videoStepSingletons();
    QStringList missing;
    for (const auto &[name, object] : singletons) {
        if (!object)
            missing << QString::fromLatin1(name);
    }
    std::fprintf(stderr, "harness: videoInitialized %d, singletons %s\n", left,
                 missing.isEmpty() ? "all set" : qPrintable(QStringLiteral("missing ") + missing.join(' ')));
    std::fprintf(stderr, "harness: thread video engine %s\n", threadOf(root->videoEngine()));
    std::fprintf(stderr, "harness: thread canvas content %s\n", threadOf(root->canvasContent()));
    std::fprintf(stderr, "harness: thread switchboard %s\n", threadOf(root->switchboard()));
    std::fprintf(stderr, "harness: thread show %s\n", threadOf(root->show()));
}

void playAndEnd(QGuiApplication &app, InitSequence *root)
{
    const QString folder = ConfigManager::storageLocation();
    const QString clip = QDir(folder).filePath(QStringLiteral("colours.mp4"));
    std::string error;
    if (!videomedia::writeColourClip(clip.toStdString(), {}, &error)) {
        std::fprintf(stderr, "harness: no clip: %s\n", error.c_str());
        std::raise(SIGTERM);
        return;
    }
    const QString canvas = picture_show::addCanvas(*root, QStringLiteral("Main"));
    QString why;
    if (canvas.isEmpty() || !picture_show::seedButton(*root, 1, canvas, clip, &why)) {
        std::fprintf(stderr, "harness: not seeded: %s\n", qPrintable(why));
        std::raise(SIGTERM);
        return;
    }
    QObject::connect(
        root->playbackBus(), &PlaybackEventBus::itemSpan, root->playbackBus(),
        [](const QString &, const QString &canvasId, const PlaybackSpan &span) {
            if (!canvasId.isEmpty())
                std::fprintf(stderr, "harness: picture span kind %d\n", span.endKind);
        },
        Qt::DirectConnection);
    HotButtonShowCore *core = root->hotButtonManager()->core();
    QObject::connect(
        core, &QObject::destroyed, core, [] { std::fprintf(stderr, "harness: hot-button core gone\n"); },
        Qt::DirectConnection);
    // Half a second of pictures, then the service manager's stop.
    QObject::connect(
        root->canvasContent(), &CanvasContent::sourcePresentedPosition, &app,
        [&app](const QString &, qint64) {
            static bool once = false;
            if (once)
                return;
            once = true;
            std::fprintf(stderr, "harness: pictures presented\n");
            QTimer::singleShot(500, &app, [] { std::raise(SIGTERM); });
        },
        Qt::QueuedConnection);
    root->hotButtonManager()->triggerHotButton(1, false);
    // A console that never presents ends anyway, so the test reports it
    // instead of waiting for its own time-out.
    QTimer::singleShot(60000, &app, [] {
        std::fprintf(stderr, "harness: no pictures\n");
        std::raise(SIGTERM);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    int left = 0;
    ConsoleOptions options;
    options.startupMade = [&](StartupManager &startup) {
        InitSequence *root = startup.initSequence();
        QObject::connect(root, &InitSequence::videoInitialized, root, [root, &left] { reportStep(root, left); });
        QObject::connect(root, &InitSequence::initReady, root, [&app, root] { playAndEnd(app, root); },
                         Qt::QueuedConnection);
    };
    const int code = runConsole(app, options);
    std::fprintf(stderr, "harness: exit %d\n", code);
    return code;
}
