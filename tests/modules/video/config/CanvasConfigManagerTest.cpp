// The canvas configuration on real stores with two venues: adding, removing,
// loading and saving canvases, venue switches, LED surfaces that shape
// canvases, the legs that play here and the rows of target pickers.

#include "engine/ctl/OutputId.h"
#include "tests/modules/core/persistence/PersistenceTestSupport.h"
#include "tests/modules/video/config/VideoStoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace video_test;
using persistence_test::MessageCapture;

class CanvasConfigManagerTest : public VideoStoreFixture
{
protected:
    void SetUp() override
    {
        VideoStoreFixture::SetUp();
        config.loadAll();
    }

    // Manager signals by name, with their argument where they carry one.
    void record(QStringList *log)
    {
        QObject::connect(&canvases, &CanvasConfigManager::canvasesChanged, &canvases,
                         [log] { *log << QStringLiteral("canvasesChanged"); });
        QObject::connect(&canvases, &CanvasConfigManager::canvasAdded, &canvases,
                         [log](CanvasData *canvas) { *log << QStringLiteral("canvasAdded ") + canvas->name(); });
        QObject::connect(&canvases, &CanvasConfigManager::canvasRemoved, &canvases,
                         [log](const QString &id) { *log << QStringLiteral("canvasRemoved ") + id; });
        QObject::connect(&canvases, &CanvasConfigManager::zoneRemoved, &canvases,
                         [log](const QString &key) { *log << QStringLiteral("zoneRemoved ") + key; });
        QObject::connect(&canvases, &CanvasConfigManager::venueReloaded, &canvases,
                         [log] { *log << QStringLiteral("venueReloaded"); });
    }

    QStringList storedLegs(const QString &venue, const QString &canvasId)
    {
        return column(QStringLiteral("SELECT output_id FROM canvas_leg WHERE venue_id = '%1' AND canvas_id = '%2' "
                                     "ORDER BY position")
                          .arg(venue, canvasId));
    }
};

TEST_F(CanvasConfigManagerTest, AddedCanvasesAreStoredBeforeTheyAreAnnounced)
{
    QStringList log;
    record(&log);
    int storedWhenAnnounced = -1;
    QObject::connect(&canvases, &CanvasConfigManager::canvasAdded, &canvases,
                     [&] { storedWhenAnnounced = count(m_arena, QStringLiteral("canvas")); });
    CanvasData *main = canvases.addCanvas(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(storedWhenAnnounced, 1);
    EXPECT_EQ(log, (QStringList{QStringLiteral("canvasAdded Main"), QStringLiteral("canvasesChanged")}));
    EXPECT_EQ(main->outputSource(), &registry);
    EXPECT_EQ(canvases.canvasById(main->canvasId()), main);
    EXPECT_EQ(canvases.canvasById(main->canvasId().toUpper()), nullptr);

    // Every stored change saves.
    main->setTransitionDurationMs(900);
    EXPECT_EQ(column(QStringLiteral("SELECT transition_duration_ms FROM canvas")), QStringList{QStringLiteral("900")});
}

TEST_F(CanvasConfigManagerTest, RemovedCanvasIsGoneFromListAndStoreWhenAnnounced)
{
    CanvasData *keep = canvases.addCanvas(QStringLiteral("Keep"));
    CanvasData *doomed = canvases.addCanvas(QStringLiteral("Doomed"));
    const QString id = doomed->canvasId();
    QStringList log;
    record(&log);
    bool foundInHandler = true;
    QObject::connect(&canvases, &CanvasConfigManager::canvasRemoved, &canvases,
                     [&](const QString &removed) { foundInHandler = canvases.canvasById(removed) != nullptr; });

    EXPECT_FALSE(canvases.removeCanvas(QStringLiteral("nobody")));
    EXPECT_TRUE(canvases.removeCanvas(id));
    EXPECT_FALSE(foundInHandler);
    EXPECT_EQ(log, (QStringList{QStringLiteral("canvasRemoved ") + id, QStringLiteral("canvasesChanged")}));
    EXPECT_EQ(canvases.canvases(), QList<CanvasData *>{keep});
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM canvas")), QStringList{QStringLiteral("Keep")});
}

TEST_F(CanvasConfigManagerTest, LoadsStoredCanvasesInOrderAndSavesTheRegistryFirst)
{
    CanvasData *first = canvases.addCanvas(QStringLiteral("First"));
    canvases.addCanvas(QStringLiteral("Second"));
    ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("D"))));
    // The output is not stored yet: the canvas save stores it first.
    first->setLegs({leg(QStringLiteral("D"))});
    EXPECT_EQ(storedLegs(v1, first->canvasId()), QStringList{QStringLiteral("D")});

    exec(m_arena, QStringLiteral("INSERT INTO canvas(id, name, position) VALUES('', 'no id', 9)"));
    MessageCapture capture;
    QSignalSpy changed(&canvases, &CanvasConfigManager::canvasesChanged);
    config.loadAll();
    ASSERT_EQ(canvases.canvases().size(), 2);
    EXPECT_EQ(canvases.canvases().at(0)->name(), QStringLiteral("First"));
    EXPECT_EQ(canvases.canvases().at(0)->legs(), QList<Leg>{leg(QStringLiteral("D"))});
    EXPECT_EQ(canvases.canvases().at(0)->outputSource(), &registry);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(capture.texts(QtInfoMsg, QStringLiteral("svl.core.config"))
                    .contains(QStringLiteral("CanvasConfigManager: loaded 2 canvases")));
}

TEST_F(CanvasConfigManagerTest, AFailedSaveIsLoggedAndMemoryStays)
{
    CanvasData *main = canvases.addCanvas(QStringLiteral("Main"));
    exec(m_arena, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON canvas BEGIN SELECT RAISE(ABORT, 'no'); END"));
    MessageCapture capture;
    main->setName(QStringLiteral("Renamed"));
    EXPECT_TRUE(capture.texts(QtWarningMsg, QStringLiteral("svl.core.config"))
                    .contains(QStringLiteral("CanvasConfigManager: failed to save canvases")));
    EXPECT_EQ(main->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM canvas")), QStringList{QStringLiteral("Main")});
}

TEST_F(CanvasConfigManagerTest, VenueSwitchesReplaceOnlyTheLegs)
{
    // Both venues have an LED surface S and a display D; S is 4 cabinets
    // wide in V1 and 6 in V2.
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("S"), {{QStringLiteral("A"), 4}})));
    ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("D"))));
    CanvasData *strip = canvases.addCanvas(QStringLiteral("Strip"));
    CanvasData *screen = canvases.addCanvas(QStringLiteral("Screen"));
    strip->setLegs({leg(QStringLiteral("S"))});
    screen->setLegs({leg(QStringLiteral("D"))});

    ASSERT_TRUE(switcher->switchTo(v2));
    EXPECT_TRUE(strip->legs().isEmpty());
    EXPECT_TRUE(screen->legs().isEmpty());
    EXPECT_EQ(storedLegs(v1, strip->canvasId()), QStringList{QStringLiteral("S")}) << "left in the old venue";
    EXPECT_TRUE(canvases.playsNowhere(strip));
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("S"), {{QStringLiteral("A"), 6}})));
    strip->setLegs({leg(QStringLiteral("S"))});

    const struct
    {
        const char *what;
        QString venue;
        QStringList stripSignals;
        QStringList screenSignals;
    } steps[] = {
        {"back to V1: same legs for the strip, on a narrower surface", v1,
         {QStringLiteral("geometryChanged"), QStringLiteral("mappingChanged")},
         {QStringLiteral("legsChanged"), QStringLiteral("configChanged")}},
        {"to V2 again", v2, {QStringLiteral("geometryChanged"), QStringLiteral("mappingChanged")},
         {QStringLiteral("legsChanged"), QStringLiteral("configChanged")}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        QStringList managerLog;
        QStringList stripLog;
        QStringList screenLog;
        record(&managerLog);
        recordSignals(strip, &stripLog);
        recordSignals(screen, &screenLog);
        ASSERT_TRUE(switcher->switchTo(step.venue));
        EXPECT_EQ(managerLog, QStringList{QStringLiteral("venueReloaded")}) << "no canvasesChanged";
        EXPECT_EQ(stripLog, step.stripSignals);
        EXPECT_EQ(screenLog, step.screenSignals);
        EXPECT_EQ(strip->legs(), QList<Leg>{leg(QStringLiteral("S"))});
        canvases.disconnect(&canvases);
        strip->disconnect(strip);
        screen->disconnect(screen);
    }
    EXPECT_EQ(canvases.canvases().size(), 2);
    EXPECT_EQ(strip->cabinetPixelW(), 100);
    EXPECT_EQ(strip->surfaceRaster(), QSize(600, 50));
}

TEST_F(CanvasConfigManagerTest, PatchedElsewhereIsReReadOnRequest)
{
    CanvasData *main = canvases.addCanvas(QStringLiteral("Main"));
    addOutputRow(v2, QStringLiteral("far"));
    QStringList log;
    record(&log);
    canvases.refreshPatchedElsewhere();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(canvases.playsNowhere(main));

    exec(m_arena, QStringLiteral("INSERT INTO canvas_leg(venue_id, canvas_id, output_id, position) "
                                 "VALUES('%1', '%2', 'far', 0)")
                      .arg(v2, main->canvasId()));
    canvases.refreshPatchedElsewhere();
    canvases.refreshPatchedElsewhere();
    EXPECT_EQ(log, QStringList{QStringLiteral("venueReloaded")});
    EXPECT_TRUE(canvases.playsNowhere(main));
    const QList<OtherVenueLegs> elsewhere = canvases.legsInOtherVenues(main->canvasId());
    ASSERT_EQ(elsewhere.size(), 1);
    EXPECT_EQ(elsewhere.first().outputs, QList<QString>{QStringLiteral("far label")});
}

TEST_F(CanvasConfigManagerTest, PuttingACanvasOnAnLedSurface)
{
    for (const char *id : {"S1", "S2", "S3"})
        ASSERT_TRUE(registry.upsert(surface(QLatin1String(id), {{QStringLiteral("A"), 2}})));
    ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("D"))));
    const Leg s1{QStringLiteral("S1"), false, 2};
    const struct
    {
        const char *what;
        QList<Leg> legs;
        QString surfaceId;
        QList<Leg> expected;
    } cases[] = {
        {"off the first of two", {leg(QStringLiteral("D")), s1, leg(QStringLiteral("S2"))}, QString(),
         {leg(QStringLiteral("D")), leg(QStringLiteral("S2"))}},
        {"off the second", {leg(QStringLiteral("D")), leg(QStringLiteral("S2"))}, QString(), {leg(QStringLiteral("D"))}},
        {"off, with none", {leg(QStringLiteral("D"))}, QString(), {leg(QStringLiteral("D"))}},
        {"another surface keeps the leg's settings", {leg(QStringLiteral("D")), s1, leg(QStringLiteral("S2"))},
         QStringLiteral("S3"), {leg(QStringLiteral("D")), Leg{QStringLiteral("S3"), false, 2}, leg(QStringLiteral("S2"))}},
        {"onto a display canvas: first", {leg(QStringLiteral("D"))}, QStringLiteral("S1"),
         {leg(QStringLiteral("S1")), leg(QStringLiteral("D"))}},
        {"onto an unknown id already a leg", {leg(QStringLiteral("D")), leg(QStringLiteral("X"))}, QStringLiteral("X"),
         {leg(QStringLiteral("D")), leg(QStringLiteral("X"))}},
    };
    CanvasData *canvas = canvases.addCanvas(QStringLiteral("C"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        canvas->setLegs(c.legs);
        canvases.setCanvasSurface(canvas->canvasId(), c.surfaceId);
        EXPECT_EQ(canvas->legs(), c.expected);
    }
    canvases.setCanvasSurface(QStringLiteral("nobody"), QStringLiteral("S1"));
}

TEST_F(CanvasConfigManagerTest, LegsThatPlayHere)
{
    ASSERT_TRUE(registry.upsert(plainOutput<NdiSenderOutput>(QStringLiteral("N"), false)));
    ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("Absent"), false)));
    ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("Here"), false)));
    registry.setPresent(QStringLiteral("Here"), true);
    ASSERT_TRUE(registry.upsert(plainOutput<AudioDeviceOutput>(QStringLiteral("Sound"), false)));
    registry.setPresent(QStringLiteral("Sound"), true);
    CanvasData *canvas = canvases.addCanvas(QStringLiteral("C"));
    canvas->setLegs({leg(QStringLiteral("N")), leg(QStringLiteral("Absent")), leg(QStringLiteral("Sound")),
                     leg(QStringLiteral("Here"), false), leg(QStringLiteral("gone")), leg(QStringLiteral("Here"))});
    EXPECT_EQ(canvases.legsPlayingHere(canvas), (QList<Leg>{leg(QStringLiteral("N")), leg(QStringLiteral("Here"))}));
    EXPECT_TRUE(canvases.legsPlayingHere(nullptr).isEmpty());
}

TEST_F(CanvasConfigManagerTest, TextureLimitsBeforeAndAfterTheSurfaceManager)
{
    CanvasConfigManager alone;
    SurfaceConfigManager later;
    for (const int report : {16384, 8192, 16384, 0, -1})
        alone.setDeviceTextureSizeMax(report);
    EXPECT_EQ(alone.deviceTextureSizeMax(), 8192);
    alone.setSurfaces(&later);
    EXPECT_EQ(later.deviceTextureSizeMax(), 8192);
    alone.setDeviceTextureSizeMax(4096);
    EXPECT_EQ(later.deviceTextureSizeMax(), 4096);
    EXPECT_EQ(alone.deviceTextureSizeMax(), 8192) << "handed on, not recorded";
}

TEST_F(CanvasConfigManagerTest, SurfaceEditsReachTheCanvasesTheyShape)
{
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("S"), {{QStringLiteral("Left"), 2}, {QStringLiteral("Right"), 3}})));
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("T"), {{QStringLiteral("Mid"), 2}})));
    CanvasData *one = canvases.addCanvas(QStringLiteral("One"));
    CanvasData *two = canvases.addCanvas(QStringLiteral("Two"));
    CanvasData *second = canvases.addCanvas(QStringLiteral("T first"));
    one->setLegs({leg(QStringLiteral("S"))});
    two->setLegs({leg(QStringLiteral("S"))});
    second->setLegs({leg(QStringLiteral("T")), leg(QStringLiteral("S"))});

    QStringList log;
    record(&log);
    QSignalSpy oneGeometry(one, &CanvasData::geometryChanged);
    QSignalSpy secondGeometry(second, &CanvasData::geometryChanged);
    surfaces.removeSection(QStringLiteral("S"), 0);
    const auto zone = [](CanvasData *canvas) {
        return QStringLiteral("zoneRemoved ")
               + QString::fromStdString(ctl::OutputId::zone(canvas->canvasId().toStdString(), "Left").toKey());
    };
    EXPECT_EQ(log, (QStringList{zone(one), zone(two)}));
    EXPECT_EQ(oneGeometry.count(), 1);
    EXPECT_EQ(secondGeometry.count(), 0) << "T shapes that canvas";

    // Rows for target pickers: configured size, sized sections only.
    one->setResolution(QSize(1280, 720));
    surfaces.addSection(QStringLiteral("S"), QStringLiteral("Empty"), 0, 1);
    const QVariantMap row = canvases.targetRows().first().toMap();
    EXPECT_EQ(row.value(QStringLiteral("width")), 1280);
    EXPECT_EQ(row.value(QStringLiteral("height")), 720);
    EXPECT_EQ(row.value(QStringLiteral("name")), QStringLiteral("One"));
    EXPECT_EQ(row.value(QStringLiteral("enabled")), true);
    EXPECT_EQ(row.value(QStringLiteral("sections")).toList(),
              (QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("Right")},
                                        {QStringLiteral("role"), QStringLiteral("Right")}}}));
    surfaces.setCabinet(QStringLiteral("S"), 0, 50, 5.0);
    EXPECT_TRUE(canvases.targetRows().first().toMap().value(QStringLiteral("sections")).toList().isEmpty())
        << "an unsized cabinet has no sections to target";
    EXPECT_TRUE(canvases.targetRows().last().toMap().value(QStringLiteral("sections")).toList().size() == 1);
}

TEST_F(CanvasConfigManagerTest, RegistryChangesRepublishOnlyOutsideAVenueReload)
{
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("S"), {{QStringLiteral("A"), 2}})));
    CanvasData *canvas = canvases.addCanvas(QStringLiteral("C"));
    canvas->setLegs({leg(QStringLiteral("S"))});
    QSignalSpy geometry(canvas, &CanvasData::geometryChanged);
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("S"), {{QStringLiteral("A"), 3}})));
    EXPECT_EQ(geometry.count(), 1);
    registry.save();

    // While a reload runs, the registry's change waits for the reload's own
    // republish.
    struct Probe : AbstractConfigManager
    {
        PhysicalOutputRegistry *registry = nullptr;
        void reloadVenueScoped(const Stores &) override
        {
            registry->upsert(surface(QStringLiteral("S"), {{QStringLiteral("A"), 5}}));
        }
    };
    auto *probe = new Probe;
    probe->registry = &registry;
    config.registerManager(probe);
    geometry.clear();
    config.reloadVenueScoped(nullptr);
    EXPECT_EQ(geometry.count(), 0);
    EXPECT_EQ(canvas->cabinetPixelW(), 100);
    EXPECT_EQ(canvas->fullGeometry().sections.first().tilesWide, 5) << "read afresh";
}

} // namespace
