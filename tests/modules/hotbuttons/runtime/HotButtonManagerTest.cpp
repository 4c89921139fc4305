// The hot-button manager over a real store, library and show core, with the
// show recorded: slots and pages, the press and its triggers, the mirror
// coming back, remaining time, missing media and the buttons on air.
#include "modules/hotbuttons/runtime/HotButtonManager.h"

#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/library/MediaLibraryManager.h"
#include "tests/engine/show/ShowTestSupport.h"
#include "tests/modules/hotbuttons/HotButtonTestSupport.h"
#include "tests/modules/hotbuttons/runtime/ToneWav.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using hotbutton_test::MessageCapture;
using Role = engine::PlaybackClock::Role;
using Kind = engine::SourceTiming::Kind;

HotButtonTrigger trigger(HotButtonTrigger::FireAt at, const QString &action, QVariantMap params = {})
{
    static int next = 0;
    return HotButtonTrigger{QStringLiteral("t%1").arg(++next), at, action, std::move(params)};
}

HotButtonSource source(int kind, const QString &id, const QString &media = {}, QStringList targets = {})
{
    HotButtonSource s;
    s.kind = kind;
    s.id = id;
    s.mediaEntryId = media;
    s.targets = std::move(targets);
    return s;
}

// Two pages of 3 rows × 4 columns over a first-start store, a library on
// the same file and a recorded show.
class ManagerTest : public hotbutton_test::HotButtonStoreTest
{
protected:
    void SetUp() override
    {
        HotButtonStoreTest::SetUp();
        ASSERT_TRUE(library.initialize(folder.filePath(QStringLiteral("arena.db"))));
        config.setMediaLibrary(&library);
        config.setHorizontalSlots(4);
        config.setVerticalSlots(3);
        config.setLayer(2);
        pages = std::make_unique<PageManager>(&config);
        manager = std::make_unique<HotButtonManager>(&config, nullptr, &show, pages.get(), &bus);
        manager->setPostTrace([this](const QString &request) { events << request; });
        QObject::connect(manager.get(), &HotButtonManager::actionRequested, manager.get(),
                         [this](const QString &action, const QVariantMap &) { events << "action " + action; });
    }
    void TearDown() override
    {
        manager.reset();
        pages.reset();
    }

    HotButton *button(int id) { return manager->hotButtonList(id); }
    HotButtonData *data(int id) { return button(id)->data(); }

    // A real WAV imported into the library; its entry id.
    QString importTone(const QString &name, double seconds = 3.0)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(hotbuttontest::writeToneWav(path, seconds));
        return library.importFile(path);
    }
    // Slot id plays the tone on "main".
    void assignTone(int id, const QString &mediaId)
    {
        data(id)->setBusIds({QStringLiteral("main")});
        data(id)->addSourceFromMedia(mediaId);
    }
    QStringList postsOf(const QString &name) const { return events.filter(QRegularExpression("^" + name + " ")); }

    MediaLibraryManager library;
    showtest::ShowRecorder show;
    PlaybackEventBus bus;
    std::unique_ptr<PageManager> pages;
    std::unique_ptr<HotButtonManager> manager;
    QStringList events;
};

TEST_F(ManagerTest, SlotIdsFollowPagesRowsAndColumns)
{
    manager->setCurrentPage(1);
    const struct
    {
        int row, column, slot;
    } cases[] = {{2, 3, 19}, {1, 1, 13}, {3, 4, 24}, {0, 1, 0}, {4, 1, 0}, {1, 0, 0}, {1, 5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(manager->slotAtPagePosition(c.row, c.column), c.slot);
    }
    EXPECT_EQ(manager->hotButtonList(0), nullptr);
    EXPECT_EQ(manager->hotButtonList(25), nullptr);
    EXPECT_NE(manager->hotButtonList(24), nullptr);

    manager->setCurrentPage(0);
    QObject::connect(manager.get(), &HotButtonManager::currentPageChanged, manager.get(),
                     [this](int page) { events << QStringLiteral("page %1").arg(page); });
    events.clear();
    manager->triggerHotButton(19, true);
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events[0], "page 1");
    EXPECT_EQ(events[1], "setPlan 19");

    QSignalSpy pageChanges(manager.get(), &HotButtonManager::currentPageChanged);
    manager->setCurrentPage(1);
    manager->setCurrentPage(-1);
    manager->setCurrentPage(2);
    manager->triggerHotButton(1, false);
    EXPECT_EQ(pageChanges.count(), 0);
}

TEST_F(ManagerTest, PageCountChangesRebuildOnlyTheSlotsConcerned)
{
    const QPointer<HotButton> first = button(1);
    events.clear();
    config.setLayer(3);
    EXPECT_EQ(manager->hotButtonList().size(), 36);
    EXPECT_EQ(button(1), first.data()) << "slots 1 to 24 are kept";
    EXPECT_EQ(postsOf("endRunsFrom"), QStringList{"endRunsFrom 25"});
    EXPECT_TRUE(postsOf("resetRunStates").isEmpty());

    events.clear();
    config.setLayer(2);
    EXPECT_EQ(manager->hotButtonList().size(), 24);
    QStringList expected{"endRunsFrom 25", "resetRunStates 25"};
    for (int id = 25; id <= 36; ++id)
        expected << QStringLiteral("hint %1 none").arg(id);
    EXPECT_EQ(events, expected);
}

TEST_F(ManagerTest, AColumnChangeRebuildsOnceThenColoursThenPageState)
{
    QStringList order;
    QObject::connect(manager.get(), &HotButtonManager::hotButtonsReloaded, manager.get(), [&] { order << "reloaded"; });
    QObject::connect(manager.get(), &HotButtonManager::hotButtonColorChanged, manager.get(), [&](int id) {
        if (order.isEmpty() || !order.last().startsWith("colour"))
            order << QStringLiteral("colour %1").arg(id);
    });
    QObject::connect(manager.get(), &HotButtonManager::pageStateChanged, manager.get(),
                     [&](int, int columns, int rows, const QList<int> &available) {
                         order << QStringLiteral("pages %1x%2 %3").arg(columns).arg(rows).arg(available.size());
                     });
    config.setHorizontalSlots(5);
    EXPECT_EQ(order, (QStringList{"reloaded", "colour 1", "pages 5x3 2"}));
    EXPECT_EQ(manager->hotButtonList().size(), 30);
}

TEST_F(ManagerTest, RemovingAPageKeepsAShownPageThatStillExists)
{
    const struct
    {
        const char *name;
        int shown, removed, expected;
    } cases[] = {{"page 2 of 3, index 2 shown", 2, 2, 1},
                 {"page 3 of 3, index 2 shown", 2, 3, 1},
                 {"page 3 of 3, index 0 shown", 0, 3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        config.setLayer(3);
        pages->rebuildLoadedPageIds();
        manager->setCurrentPage(c.shown);
        ASSERT_EQ(manager->currentPage(), c.shown);
        events.clear();
        ASSERT_TRUE(manager->removePage(c.removed));
        EXPECT_EQ(manager->currentPage(), c.expected);
        EXPECT_EQ(config.layer(), 2);
        EXPECT_EQ(manager->hotButtonList().size(), 24);
        EXPECT_EQ(events.first(), QStringLiteral("endRunsFrom %1").arg((c.removed - 1) * 12 + 1));
    }
    config.setLayer(1);
    EXPECT_FALSE(manager->removePage(1)) << "the only page stays";
}

TEST_F(ManagerTest, APressFiresUsableOnPressTriggersThenPostsOnce)
{
    assignTone(1, importTone("a.wav"));
    data(1)->setTriggers({trigger(HotButtonTrigger::OnPress, "Bogus"),
                          trigger(HotButtonTrigger::OnPress, "MuteBus", {{"busId", "main"}}),
                          trigger(HotButtonTrigger::OnStop, "ShowStop", {{"showId", "s"}})});
    events.clear();
    manager->triggerHotButton(1, false);
    EXPECT_EQ(events, (QStringList{"action MuteBus", "setPlan 1"}));
    EXPECT_TRUE(button(1)->isActive());
    EXPECT_EQ(button(1)->playCount(), 1);

    // Playing: the stop goes first, then the stop triggers.
    events.clear();
    manager->triggerHotButton(1, false);
    EXPECT_EQ(events, (QStringList{"setPlan 1", "action ShowStop"}));
    EXPECT_FALSE(button(1)->isActive());

    // Paused: resumed, no trigger.
    manager->triggerHotButton(1, false);
    button(1)->triggerPause();
    ASSERT_TRUE(button(1)->isPaused());
    events.clear();
    manager->triggerHotButton(1, false);
    EXPECT_EQ(events, QStringList{"setPlan 1"});
    EXPECT_TRUE(button(1)->isActive());
}

// A trigger that presses its own slot would press it again for ever.
TEST_F(ManagerTest, ATriggerPressingItsOwnSlotIsRefusedOnce)
{
    assignTone(1, importTone("a.wav"));
    data(1)->setTriggers({trigger(HotButtonTrigger::OnPress, "TriggerSlot", {{"slot", 1}})});
    int handled = 0;
    QObject::connect(manager.get(), &HotButtonManager::actionRequested, manager.get(), [&] {
        ++handled;
        manager->triggerHotButton(1, false);
    });
    MessageCapture capture;
    events.clear();
    manager->triggerHotButton(1, false);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(postsOf("setPlan"), QStringList{"setPlan 1"});
    EXPECT_EQ(capture.texts(QtWarningMsg, "svl.slots.manager").size(), 1);
}

TEST_F(ManagerTest, ATriggersOnlyButtonShowsTheGridFadeAndASecondPressEndsIt)
{
    config.setFade(800);
    data(2)->setTriggers({trigger(HotButtonTrigger::OnPress, "FadeOutAll")});
    events.clear();
    manager->triggerHotButton(2, false);
    EXPECT_EQ(events, QStringList{"action FadeOutAll"});
    EXPECT_TRUE(button(2)->triggerRunning());
    events.clear();
    manager->triggerHotButton(2, false);
    EXPECT_FALSE(button(2)->triggerRunning());
    EXPECT_TRUE(events.isEmpty());

    config.setFade(0);
    manager->triggerHotButton(2, false);
    EXPECT_FALSE(button(2)->triggerRunning());
}

TEST_F(ManagerTest, TriggerProblems)
{
    manager->setTargetResolvers([](const QString &, const QString &id) { return id == "known"; },
                                [](const QString &kind, const QString &id) { return kind + "/" + id; });
    const struct
    {
        const char *action;
        QVariantMap params;
        const char *problem;
        const char *target;
    } cases[] = {
        {"", {}, "noaction", ""},
        {"Bogus", {}, "noaction", ""},
        {"ShowStart", {}, "notarget", ""},
        {"ShowStart", {{"showId", "gone"}}, "missing", "sequence/gone"},
        {"ShowStart", {{"showId", "known"}}, "", "sequence/known"},
        {"MuteBus", {}, "", ""},
        {"FadeOutAll", {}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        const HotButtonTrigger t = trigger(HotButtonTrigger::OnPress, c.action, c.params);
        EXPECT_EQ(manager->triggerProblem(t), QString::fromLatin1(c.problem));
        EXPECT_EQ(manager->triggerTargetName(t), QString::fromLatin1(c.target));
    }
    EXPECT_EQ(fireAtLabel(HotButtonTrigger::OnMediaEnd), "When media ends");
    EXPECT_EQ(fireAtLabel(HotButtonTrigger::OnStop), "On stop");
    EXPECT_EQ(fireAtLabel(static_cast<HotButtonTrigger::FireAt>(7)), "On press");
}

TEST_F(ManagerTest, StopRequestsPassTheirFadeOnlyWhenGiven)
{
    events.clear();
    manager->onButtonRequest(button(3), HotButton::Stop, -1);
    manager->onButtonRequest(button(3), HotButton::Stop, 0);
    EXPECT_EQ(events, (QStringList{"stopFaded 3 none", "stopFaded 3 0"}));
}

TEST_F(ManagerTest, PlansOfStreamsLoopsAndStills)
{
    HotButtonSource stream = source(HotButtonSource::Stream, "S", {}, {"zone:led#Left"});
    stream.streamId = "cam";
    data(7)->setSources({stream});
    const HotButtonShowCore::Plan plan = manager->planFor(button(7));
    EXPECT_EQ(plan.streamSources.value("slot_7:S"), "cam");
    EXPECT_EQ(plan.streamSources.value("slot_7:S:audio"), "cam");
    EXPECT_TRUE(plan.hasVisual);
    ASSERT_EQ(plan.sectionAddressing.size(), 1);
    EXPECT_EQ(plan.sectionAddressing[0].first, "slot_7:S");
    EXPECT_EQ(plan.sectionAddressing[0].second, QList<QString>{"led"});
    EXPECT_TRUE(plan.claims.isEmpty()) << "no live input runs";

    const QString tone = importTone("loop.wav");
    assignTone(8, tone);
    HotButtonSource looping = data(8)->sources().first();
    looping.wholeClipLoop = true;
    data(8)->setSources({looping});
    EXPECT_TRUE(manager->planFor(button(8)).endless.contains("slot_8:audio"));

    HotButtonSource still = source(HotButtonSource::Video, "i");
    still.imageMode = 0;
    still.imageDurationMs = 5000;
    EXPECT_TRUE(HotButtonManager::sourceCanEnd(still, "image"));
    EXPECT_EQ(HotButtonManager::playbackFor(still, "image"), std::make_pair(1, qint64(5'000'000'000)));
    still.imageDurationMs.reset();
    EXPECT_FALSE(HotButtonManager::sourceCanEnd(still, "image"));
    EXPECT_EQ(HotButtonManager::playbackFor(still, "image"), std::make_pair(-1, qint64(0)));
}

TEST_F(ManagerTest, PlannedLengthIsTheDesignatedSourcesOrTheLongestVideos)
{
    addMedia("short", "Video");
    addMedia("long", "Video");
    hotbutton_test::run(arena(), "UPDATE media_entries SET duration = 12.5 WHERE id = 'short'");
    hotbutton_test::run(arena(), "UPDATE media_entries SET duration = 30 WHERE id = 'long'");
    const HotButtonSource shortClip = source(HotButtonSource::Video, "s", "short");
    const HotButtonSource longClip = source(HotButtonSource::Video, "l", "long");
    HotButtonSource stream = source(HotButtonSource::Stream, "cam");
    EXPECT_EQ(HotButtonManager::plannedLengthSecFor({shortClip, longClip}, nullptr, &library), 30.0);
    EXPECT_EQ(HotButtonManager::plannedLengthSecFor({shortClip, longClip}, &shortClip, &library), 12.5);
    EXPECT_EQ(HotButtonManager::plannedLengthSecFor({stream}, nullptr, &library), 0.0);

    data(6)->setSources({shortClip, longClip});
    EXPECT_EQ(button(6)->plannedLengthSec(), 30.0);
}

TEST_F(ManagerTest, AVideoGivenUpEndsItsTimeAndNamesTheCanvasTakenOver)
{
    manager->setCanvasNameResolver([](const QString &id) { return id.toUpper(); });
    data(2)->setSources({source(HotButtonSource::Video, "v", {}, {"zone:led#Left"})});
    for (const bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver);
        manager->bindRunTimings(button(2), {"slot_2:v"});
        manager->onCoreVideoGivenUp(2, "slot_2:v", takenOver);
        EXPECT_EQ(button(2)->lostCanvasName(), takenOver ? "LED" : "");
        EXPECT_EQ(button(2)->timingFor("slot_2:v")->timing().state, engine::SourceTiming::Ended);
    }
}

TEST_F(ManagerTest, AnAudioSourceThatGivesNoClaimSaysWhy)
{
    const QString tone = importTone("a.wav");
    data(4)->addSourceFromMedia(tone); // no bus
    MessageCapture capture;
    manager->planFor(button(4));
    EXPECT_EQ(capture.texts(QtWarningMsg, "svl.slots.manager").size(), 1);
    EXPECT_EQ(capture.texts(QtWarningMsg, "svl.slots.manager"),
              QStringList{"Hot button 4 has no sound to play: it has no audio bus"});
}

TEST_F(ManagerTest, AnUnchangedMirrorEmitsNothing)
{
    QSignalSpy changed(manager.get(), &HotButtonManager::activeHotButtonsChanged);
    const QVariantMap mirror{{"active", true}, {"claims", QStringList{"slot_5:audio"}}, {"effect", "start"}};
    manager->onCoreState(5, mirror);
    manager->onCoreState(5, mirror);
    EXPECT_EQ(changed.count(), 1);

    // On air: an audio-only run holds no output.
    const QList<HotButtonManager::ActiveHotButton> rows = manager->activeHotButtons();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].hotButtonId, 5);
    EXPECT_EQ(rows[0].label, "5");
    EXPECT_TRUE(rows[0].outputKeys.isEmpty());
}

TEST_F(ManagerTest, RunTimingsByKindAndRole)
{
    HotButtonSource audio = source(HotButtonSource::Audio, "a", "ma");
    HotButtonSource video = source(HotButtonSource::Video, "v", "mv");
    HotButtonSource image = source(HotButtonSource::Video, "i", "mi");
    image.imageMode = 0;
    image.imageDurationMs = 3000;
    HotButtonSource stream = source(HotButtonSource::Stream, "s");
    stream.streamId = "cam";
    const QList<HotButtonSource> sources{audio, video, image, stream};
    const QHash<QString, QString> types{{"ma", "audio"}, {"mv", "video"}, {"mi", "image"}};
    const QStringList held{"slot_1:v", "slot_1:i", "slot_1:s"};

    const auto timings = HotButtonManager::runTimingsFor("slot_1", sources, &audio, types, held);
    ASSERT_EQ(timings.size(), 4);
    const struct
    {
        const char *id;
        Role role;
        Kind kind;
        bool endsRun, videoFed;
    } expected[] = {{"slot_1", Role::Designated, Kind::MediaClip, true, false},
                    {"slot_1:v", Role::Other, Kind::MediaClip, true, true},
                    {"slot_1:i", Role::Other, Kind::StillImage, true, true},
                    {"stream:cam", Role::LiveStream, Kind::LiveStream, false, true}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(timings[i].sourceId, expected[i].id);
        EXPECT_EQ(timings[i].role, expected[i].role);
        EXPECT_EQ(timings[i].kind, expected[i].kind);
        EXPECT_EQ(timings[i].endsRun, expected[i].endsRun);
        EXPECT_EQ(timings[i].videoFed, expected[i].videoFed);
    }
    EXPECT_EQ(HotButtonManager::runTimingsFor("slot_1", sources, &audio, types, {}).size(), 1);
    const auto designatedVideo = HotButtonManager::runTimingsFor("slot_1", {video}, &video, types, held);
    ASSERT_EQ(designatedVideo.size(), 1);
    EXPECT_EQ(designatedVideo[0].role, Role::Designated);
    EXPECT_EQ(HotButtonManager::runTimingsFor("slot_1", {image}, nullptr, {{"mi", "Image"}}, held)[0].kind,
              Kind::MediaClip);
}

TEST_F(ManagerTest, RemainingSecondsAreSentOncePerChange)
{
    QList<int> sent;
    QObject::connect(manager.get(), &HotButtonManager::hotButtonRemainingChanged, manager.get(),
                     [&](int id, int seconds) { sent << id * 100 + seconds; });
    engine::SourceTimingStatus *status = button(1)->addTiming("slot_1", Role::Designated, true);
    button(1)->commitTimings();
    engine::SourceTiming timing;
    timing.lengthNs = 10 * showtest::kSecond;
    timing.state = engine::SourceTiming::Playing;
    timing.positionNs = 4800 * showtest::kMs;
    status->update(timing);
    timing.positionNs = 4850 * showtest::kMs;
    status->update(timing);
    timing.positionNs = 5100 * showtest::kMs;
    status->update(timing);
    timing.state = engine::SourceTiming::Paused;
    status->update(timing);
    timing.positionNs = 5200 * showtest::kMs;
    status->update(timing);
    EXPECT_EQ(sent, (QList<int>{106, 105, 99}));
}

TEST_F(ManagerTest, APrimaryVideoTimingReportsStartAndStopOnce)
{
    const QString clip = importTone("clip.wav"); // the kind is what the source says
    data(2)->setSources({source(HotButtonSource::Video, "v", clip, {"canvas:led"})});
    data(2)->setAudioSourceId("v");
    QStringList notices;
    QObject::connect(manager.get(), &HotButtonManager::hotButtonAudioStarted, manager.get(),
                     [&](int id) { notices << QStringLiteral("started %1").arg(id); });
    QObject::connect(manager.get(), &HotButtonManager::hotButtonAudioStopped, manager.get(),
                     [&](int id) { notices << QStringLiteral("stopped %1").arg(id); });
    manager->bindRunTimings(button(2), {"slot_2:v"});
    manager->onVideoPresentedPosition("slot_2:v", 100 * showtest::kMs);
    manager->onCoreState(
        2, {{"active", true}, {"paused", true}, {"claims", QStringList{"slot_2:v"}}, {"effect", "pause"}});
    manager->onCoreState(2, {{"active", true}, {"claims", QStringList{"slot_2:v"}}, {"effect", "resume"}});
    manager->onVideoPresentedPosition("slot_2:v", 200 * showtest::kMs);
    EXPECT_EQ(notices, QStringList{"started 2"});
    manager->onCoreState(2, {{"effect", "stop"}});
    EXPECT_EQ(notices, (QStringList{"started 2", "stopped 2"}));
}

TEST_F(ManagerTest, ARetiredSourceDropsItsPassSpan)
{
    data(3)->setSources({source(HotButtonSource::Video, "intro", {}, {"canvas:led"})});
    const auto lengthAfter = [&](bool retire) {
        emit show.sourcePassSpan("slot_3:intro", engine::PassSpan{0, 4 * showtest::kSecond, 1});
        if (retire)
            emit manager->core()->sourceRetired("slot_3:intro");
        manager->bindRunTimings(button(3), {"slot_3:intro"});
        manager->onVideoPresentedPosition("slot_3:intro", showtest::kSecond);
        return button(3)->timingFor("slot_3:intro")->timing().lengthNs;
    };
    EXPECT_EQ(lengthAfter(false), 4 * showtest::kSecond);
    EXPECT_EQ(lengthAfter(true), 0);
}

TEST_F(ManagerTest, MissingMediaIsMarkedAndClearedAndAPressRequestsNothing)
{
    const QString tone = importTone("gone.wav");
    assignTone(1, tone);
    HotButtonSource stream = source(HotButtonSource::Stream, "S");
    stream.streamId = "cam";
    data(2)->setSources({stream});
    EXPECT_FALSE(button(1)->mediaMissing());

    const QString path = library.resolveMediaPath(tone);
    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    emit library.mediaUpdated(tone);
    EXPECT_TRUE(button(1)->mediaMissing());
    events.clear();
    manager->triggerHotButton(1, false);
    EXPECT_TRUE(events.isEmpty());

    ASSERT_TRUE(QFile::rename(path + ".away", path));
    emit library.mediaUpdated(tone);
    EXPECT_FALSE(button(1)->mediaMissing());

    emit library.directoryAdded("d");
    EXPECT_FALSE(button(2)->mediaMissing()) << "a stream-only button is never missing";

    // A burst of folder updates: one re-check, 500 ms after the first.
    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    QSignalSpy flagged(button(1), &HotButton::mediaMissingChanged);
    for (int i = 0; i < 10; ++i)
        emit library.directoryUpdated("d");
    EXPECT_FALSE(button(1)->mediaMissing()) << "not before the timer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(1)->mediaMissing(); }, 5000));
    EXPECT_EQ(flagged.count(), 1);
}

TEST(HotButtonAddressing, SectionAddressedAndTargetCanvases)
{
    const struct
    {
        QStringList targets;
        QStringList sectioned;
        QStringList canvases;
    } cases[] = {
        {{"zone:A#Left", "zone:A#Right", "zone:B#Left", "canvas:B"}, {"A"}, {"A", "B"}},
        {{"layer:C#lane1"}, {}, {"C"}},
        {{"bus:main"}, {}, {}},
        {{"canvas:A", "zone:A#Left", "canvas:B"}, {}, {"A", "B"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.targets.join(' ').toStdString());
        EXPECT_EQ(HotButtonManager::sectionAddressedCanvases(c.targets), c.sectioned);
        EXPECT_EQ(HotButtonManager::canvasIdsForTargets(c.targets), c.canvases);
    }
}

TEST(HotButtonOnAir, OutputsOverlapAndTheLowestSlotHolds)
{
    const struct
    {
        const char *a, *b;
        bool overlap;
    } cases[] = {
        {"canvas:A", "zone:A#Left", true},      {"zone:A#Left", "canvas:A", true},    {"canvas:A", "layer:A#l1", true},
        {"zone:A#Left", "zone:A#Right", false}, {"bus:main", "bus:main", false},      {"A", "canvas:A", true},
        {"canvas:A", "zone:B#Left", false},     {"zone:A#Left", "zone:A#Left", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(HotButtonManager::outputsOverlap(c.a, c.b), c.overlap);
    }
    const QList<HotButtonManager::ActiveHotButton> rows{{3, "3", {"zone:A#Left"}, -1}, {7, "7", {"canvas:A"}, -1}};
    const HotButtonManager::ActiveHotButton *holder = HotButtonManager::holderOf(rows, "canvas:A");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->hotButtonId, 3);
    EXPECT_EQ(HotButtonManager::holderOf(rows, "canvas:B"), nullptr);
    EXPECT_EQ(HotButtonManager::holderOf({}, "canvas:A"), nullptr);
}

} // namespace
