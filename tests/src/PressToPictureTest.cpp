// A press seen end to end: the console's composition in-process on a virtual
// 1920 x 1080 display, given a canvas "Main" that fills the screen, the
// Default Bus and hot buttons whose one video source is a clip of one solid
// colour per second under a tone. The screen is read with FFmpeg's screen
// grabber at its corners and centre; the bus through its levels; proof of
// play through the playback event bus.

#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"
#include "engine/show/Show.h"
#include "engine/video/VideoEngine.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/HotButtonShowCore.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/InitSequence.h"
#include "tests/engine/videoengine/support/VideoMedia.h"
#include "tests/src/CompositionTestSupport.h"
#include "tests/src/support/PictureShowSeed.h"
#include "tests/src/support/ScreenPixels.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The compositors' scenes import these.
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace {

constexpr int kWaitMs = 20000;
constexpr int kGrabFps = 50;
constexpr std::int64_t kMs = 1'000'000;
// One picture of the clip (25 fps).
constexpr std::int64_t kFrameNs = 40 * kMs;
// What a reading of the screen adds: a grab lands up to one grab period
// after the picture changed.
constexpr std::int64_t kGrabNs = 1'000 * kMs / kGrabFps;

struct SpanSeen
{
    QString playId;
    QString canvasId;
    PlaybackSpan span;
};

class PressToPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The built-in idle clip lives beside the console, not the tests.
        const QString idle = qEnvironmentVariable("HVX_BUILD_DIR") + QStringLiteral("/bin/assets/media/hvx-idle.mp4");
        if (QFileInfo::exists(idle))
            qputenv("ENGINE_IDLE_VIDEO_URI", idle.toLocal8Bit());

        ASSERT_TRUE(folder.isValid());
        ConfigManager::setStorageLocationOverride(folder.path());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("picture_arena"), QStringLiteral("picture_director"));
        ASSERT_TRUE(opened.ok) << opened.error.toStdString();
        config.setStores(opened.stores);
        // The data folder is seeded by a first run, through the managers and
        // the stores behind them; the console under test loads it.
        ASSERT_TRUE(startRoot());
        clip = folder.filePath(QStringLiteral("colours.mp4"));
        std::string error;
        ASSERT_TRUE(videomedia::writeColourClip(clip.toStdString(), {}, &error)) << error;
        mainId = picture_show::addCanvas(*root, QStringLiteral("Main"), QStringLiteral("qt:screen"));
        ASSERT_FALSE(mainId.isEmpty());
        QString why;
        ASSERT_TRUE(picture_show::seedButton(*root, 1, mainId, clip, &why)) << why.toStdString();
        root.reset();
        ASSERT_TRUE(startRoot());
        ASSERT_NE(root->canvasConfig().canvasById(mainId), nullptr) << "the canvas was stored";
        ASSERT_FALSE(picture_show::videoSourceKey(*root, 1).isEmpty()) << "the hot button was stored";
        busId = picture_show::firstBusId(*root);

        QObject::connect(root->audioBridge(), &engine::AudioBridge::busLevelChanged, root.get(),
                         [this](const QString &bus, const QList<double> &rmsDb, const QList<double> &) {
                             if (bus == busId && !rmsDb.isEmpty())
                                 levels.append({ScreenPixels::nowNs(), rmsDb.first()});
                         });
        QObject::connect(
            root->playbackBus(), &PlaybackEventBus::itemSpan, root->playbackBus(),
            [this](const QString &playId, const QString &canvasId, const PlaybackSpan &span) {
                const std::lock_guard lock(spanMutex);
                spans.append({playId, canvasId, span});
            },
            Qt::DirectConnection);
        // When a claim left the air, on the steady clock: the show reports
        // the media-clock time it did.
        const clk::ClockService *clock = &root->audioBridge()->clockService();
        QObject::connect(
            root->show(), &show::Show::offAir, root->show(),
            [this, clock](const QString &claimId, const QList<QString> &, qint64 atNs) {
                const std::int64_t steadyAt = ScreenPixels::nowNs() - (clock->mediaNowContinuousNs() - atNs);
                const std::lock_guard lock(spanMutex);
                retired.append({steadyAt, claimId});
            },
            Qt::DirectConnection);
        // Claims that reached the air, by id.
        QObject::connect(
            root->show(), &show::Show::onAir, root->show(),
            [this, clock](const QString &claimId, const QList<QString> &, qint64 atNs) {
                const std::int64_t steadyAt = ScreenPixels::nowNs() - (clock->mediaNowContinuousNs() - atNs);
                const std::lock_guard lock(spanMutex);
                onAirClaims << claimId;
                aired.append({steadyAt, claimId});
            },
            Qt::DirectConnection);

        ASSERT_TRUE(pixels.start({QPoint(2, 2), QPoint(960, 540), QPoint(1917, 1077)}, kGrabFps, &why))
            << why.toStdString();
    }

    bool startRoot()
    {
        root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, composition_test::rootOptions());
        QSignalSpy ready(root.get(), &InitSequence::initReady);
        root->start();
        return QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs);
    }

    void TearDown() override
    {
        pixels.stop();
        root.reset();
        ConfigManager::setStorageLocationOverride(QString());
    }

    // Waits until all three points show what `shows` wants, at most as long
    // as a safety bound; the time of the first grab that did.
    std::int64_t waitAll(const std::function<bool(const ScreenPixels::Sample &)> &shows, std::int64_t afterNs)
    {
        std::int64_t at = 0;
        (void)QTest::qWaitFor(
            [&] {
                for (int i = 0; i < 3; ++i) {
                    const ScreenPixels::Sample s = pixels.latest(i);
                    if (s.atNs <= afterNs || !shows(s))
                        return false;
                }
                at = ScreenPixels::nowNs();
                return true;
            },
            kWaitMs);
        return at;
    }

    // The first centre grab after `afterNs` that shows `second` of the clip.
    std::int64_t firstCentre(int second, std::int64_t afterNs) const
    {
        for (const ScreenPixels::Sample &s : pixels.samples(1)) {
            if (s.atNs > afterNs && ScreenPixels::clipSecond(s) == second)
                return s.atNs;
        }
        return 0;
    }

    // The earliest grab at any of the three points after `afterNs` that
    // shows `second` of the clip. The whole picture changes at once; the
    // grabbers sample out of step with each other, so the earliest of them
    // is the closest reading of when it did.
    std::int64_t firstSeen(int second, std::int64_t afterNs) const
    {
        std::int64_t earliest = 0;
        for (int i = 0; i < 3; ++i) {
            for (const ScreenPixels::Sample &s : pixels.samples(i)) {
                if (s.atNs > afterNs && ScreenPixels::clipSecond(s) == second) {
                    if (earliest == 0 || s.atNs < earliest)
                        earliest = s.atNs;
                    break;
                }
            }
        }
        return earliest;
    }

    // Whether any of `points` (indices into the grab points) showed red
    // after `fromNs`.
    bool anyRedSince(std::int64_t fromNs, std::initializer_list<int> points = {0, 1, 2}) const
    {
        for (const int i : points) {
            for (const ScreenPixels::Sample &s : pixels.samples(i)) {
                if (s.atNs > fromNs && ScreenPixels::isRed(s))
                    return true;
            }
        }
        return false;
    }

    double loudestSince(std::int64_t fromNs) const
    {
        double loudest = -200.0;
        for (const auto &[at, db] : levels) {
            if (at > fromNs)
                loudest = std::max(loudest, db);
        }
        return loudest;
    }

    // A claim id names its source and the run it belongs to ("#" and a
    // number).
    static bool ofSource(const QString &claimId, const QString &sourceKey)
    {
        return claimId == sourceKey || claimId.startsWith(sourceKey + QLatin1Char('#'));
    }
    bool everOnAir(const QString &sourceKey)
    {
        const std::lock_guard lock(spanMutex);
        return std::any_of(onAirClaims.cbegin(), onAirClaims.cend(),
                           [&sourceKey](const QString &id) { return ofSource(id, sourceKey); });
    }

    QString currentSource(const QString &canvasId)
    {
        QString current;
        root->showThread()->runAndWait([&] { current = root->videoEngine()->currentSource(canvasId); });
        return current;
    }

    QList<SpanSeen> spansOn(const QString &canvasId)
    {
        const std::lock_guard lock(spanMutex);
        QList<SpanSeen> out;
        for (const SpanSeen &s : std::as_const(spans)) {
            if (s.canvasId == canvasId)
                out << s;
        }
        return out;
    }

    QTemporaryDir folder;
    StoreSession session;
    ConfigManager config;
    CoreManager core;
    std::unique_ptr<InitSequence> root;
    QString clip;
    QString mainId;
    QString busId;
    ScreenPixels pixels;
    QList<QPair<std::int64_t, double>> levels;
    std::mutex spanMutex;
    QList<SpanSeen> spans;
    QList<QPair<std::int64_t, QString>> retired;
    QList<QPair<std::int64_t, QString>> aired;
    QStringList onAirClaims;
};

TEST_F(PressToPicture, APressShowsTheClipOnItsCanvasAndItsSoundOnItsBus)
{
    HotButtonManager *manager = root->hotButtonManager();
    HotButton *button = manager->hotButtonList(1);
    ASSERT_NE(button, nullptr);
    const QString key = picture_show::videoSourceKey(*root, 1);
    ASSERT_FALSE(key.isEmpty());

    // Before the press: the canvas fills the screen with its idle content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentSource(mainId) == QStringLiteral("idle"); }, kWaitMs));
    const std::int64_t settled = ScreenPixels::nowNs();
    QTest::qWait(1000);
    EXPECT_FALSE(anyRedSince(settled)) << "no pixel red before the press";
    EXPECT_GT(pixels.samples(1).size(), 10u) << "the screen is read";

    // The press: red at all three points, the tone on the Default Bus.
    const std::int64_t pressed = ScreenPixels::nowNs();
    manager->triggerHotButton(1, false);
    const std::int64_t red = waitAll(&ScreenPixels::isRed, pressed);
    ASSERT_GT(red, 0) << "red at (2, 2), (960, 540) and (1917, 1077)";
    std::printf("press to red at all three points: %.1f ms\n", double(red - pressed) / kMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return loudestSince(pressed) > -20.0; }, kWaitMs))
        << "the Default Bus above -20 dB";

    // A second a colour, each change within a picture of its second.
    const std::int64_t firstRed = firstSeen(0, pressed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstCentre(3, firstRed) > 0; }, kWaitMs));
    for (int second = 1; second <= 3; ++second) {
        SCOPED_TRACE(second);
        const std::int64_t at = firstSeen(second, firstRed);
        ASSERT_GT(at, 0);
        EXPECT_NEAR(double(at - firstRed) / kMs, second * 1000.0, double(kFrameNs + 2 * kGrabNs) / kMs);
    }

    // After the end: idle again, silence, the tile idle having played once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isBusy(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentSource(mainId) == QStringLiteral("idle"); }, kWaitMs));
    const std::int64_t ended = ScreenPixels::nowNs();
    QTest::qWait(500);
    EXPECT_FALSE(anyRedSince(ended));
    EXPECT_EQ(ScreenPixels::clipSecond(pixels.latest(1)), -1) << "the clip's pictures are gone";
    ASSERT_FALSE(levels.isEmpty());
    EXPECT_LT(levels.last().second, -60.0) << "the bus falls silent";
    EXPECT_EQ(button->playCount(), 1);

    // Proof of play: the uninterrupted run's spans on "Main" cover the clip.
    QList<SpanSeen> run = spansOn(mainId);
    ASSERT_FALSE(run.isEmpty()) << "presentSpan reached the hot-button core";
    qint64 coveredMs = 0;
    for (const SpanSeen &s : std::as_const(run))
        coveredMs += s.span.stopMs - s.span.startMs;
    EXPECT_NEAR(double(coveredMs), 4000.0, 2.0 * double(kFrameNs) / kMs);
    EXPECT_EQ(run.last().span.endKind, 5) << "the played-out run's last span ends as finished";
    const QString firstPlay = run.first().playId;

    // Pressed again and stopped at 1.5 s: red, green, then idle within a
    // picture of the report that the clip left the air.
    const std::int64_t again = ScreenPixels::nowNs();
    manager->triggerHotButton(1, false);
    ASSERT_GT(waitAll(&ScreenPixels::isRed, again), 0);
    const std::int64_t secondRed = firstCentre(0, again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenPixels::nowNs() >= secondRed + 1500 * kMs; }, kWaitMs));
    EXPECT_GT(firstCentre(1, secondRed), 0) << "green after the first second";
    std::int64_t onAir = 0;
    {
        const std::lock_guard lock(spanMutex);
        for (const auto &[at, id] : std::as_const(aired)) {
            if (ofSource(id, key))
                onAir = at;
        }
        retired.clear();
    }
    manager->triggerHotButton(1, false);
    std::int64_t offAir = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::lock_guard lock(spanMutex);
            for (const auto &[at, id] : std::as_const(retired)) {
                if (ofSource(id, key))
                    offAir = at;
            }
            return offAir > 0;
        },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenPixels::clipSecond(pixels.latest(1)) == -1; }, kWaitMs));
    std::int64_t gone = 0;
    for (const ScreenPixels::Sample &s : pixels.samples(1)) {
        if (s.atNs > secondRed && ScreenPixels::clipSecond(s) == -1) {
            gone = s.atNs;
            break;
        }
    }
    // The screen follows the show's reports through the same copy to the
    // output window both ways, so the clip leaves the screen after its
    // off-air time as late as it came after its on-air time, give or take
    // one picture and the grabs' own steps.
    ASSERT_GT(onAir, 0);
    const std::int64_t came = secondRed - onAir;
    const std::int64_t went = gone - offAir;
    std::printf("on-air time to the clip on screen: %.1f ms; off-air time to it gone: %.1f ms\n",
                double(came) / kMs, double(went) / kMs);
    EXPECT_LE(went, came + kFrameNs + 2 * kGrabNs);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<SpanSeen> all = spansOn(mainId);
            return !all.isEmpty() && all.last().playId != firstPlay && all.last().span.endKind == 6;
        },
        kWaitMs))
        << "the stopped run's last span ends as released";
}

TEST_F(PressToPicture, AButtonOnAFloatingCanvasPlaysThereAndADisabledCanvasGetsNoPicture)
{
    HotButtonManager *manager = root->hotButtonManager();
    // "Side": shown, no legs, so a floating window of its own.
    const QString sideId = picture_show::addCanvas(*root, QStringLiteral("Side"));
    ASSERT_FALSE(sideId.isEmpty());
    QString why;
    ASSERT_TRUE(picture_show::seedButton(*root, 2, sideId, clip, &why)) << why.toStdString();
    const auto titled = [](const QString &title) {
        const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [&title](const QWindow *w) { return w->title() == title && w->isVisible(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return titled(QStringLiteral("Side (1280x720)")); }, kWaitMs));

    // A canvas that is switched off: its button plans no picture.
    CanvasData *off = root->canvasConfig().canvasById(picture_show::addCanvas(*root, QStringLiteral("Off")));
    ASSERT_NE(off, nullptr);
    off->setEnabled(false);
    ASSERT_TRUE(picture_show::seedButton(*root, 3, off->canvasId(), clip, &why)) << why.toStdString();
    const QString offKey = picture_show::videoSourceKey(*root, 3);
    const QString sideKey = picture_show::videoSourceKey(*root, 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return currentSource(mainId) == QStringLiteral("idle"); }, kWaitMs));
    const std::int64_t start = ScreenPixels::nowNs();
    manager->triggerHotButton(3, false);
    manager->triggerHotButton(2, false);
    // The Side run shows the clip there (proof of play hears of it) while
    // Main keeps its idle content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spansOn(sideId).isEmpty(); }, kWaitMs));
    EXPECT_TRUE(everOnAir(sideKey));
    EXPECT_FALSE(everOnAir(offKey)) << "no picture claim for a disabled canvas";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->hotButtonList(2)->isBusy(); }, kWaitMs))
        << "the Side run plays out";
    // Side's floating window opens at the screen's top-left corner, over
    // the first grab point; Main is read at the other two.
    EXPECT_FALSE(anyRedSince(start, {1, 2})) << "Main keeps its own content";
    EXPECT_EQ(currentSource(mainId), QStringLiteral("idle"));
    EXPECT_TRUE(spansOn(off->canvasId()).isEmpty());

    // Enabled, the next press shows it.
    off->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->hotButtonList(3)->isBusy(); }, kWaitMs));
    manager->triggerHotButton(3, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return everOnAir(offKey); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spansOn(off->canvasId()).isEmpty(); }, kWaitMs));
}

} // namespace
