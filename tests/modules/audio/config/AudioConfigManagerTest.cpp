// The audio configuration on real stores: default buses, creating and
// deleting buses, audio device outputs, the clock reference and what a venue
// switch changes.

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/persistence/VenueRepository.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "tests/modules/audio/AudioTestSupport.h"
#include "tests/modules/core/persistence/SettingsTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace audio_test;
using persistence_test::MessageCapture;

QStringList column(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

// Both stores with the first venue active and the one-time import done, a
// registry and the audio configuration registered in the composition root's
// order. Nothing is loaded yet.
class AudioConfigManagerTest : public settings_test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_TRUE(seedTopology(m_arena));
        m_venue = activeVenueId(m_arena);
        exec(m_arena, QStringLiteral("UPDATE arena_settings SET legacy_imported = 1"));
        config.setStores(Stores{m_arena, m_director, nullptr});
        config.registerManager(&registry);
        config.registerManager(&audio);
        audio.setOutputs(&registry);
    }

    void TearDown() override
    {
        config.setStores(Stores{});
        StoreFixture::TearDown();
    }

    // An output row the bus legs may point at (legs on outputs the venue
    // lacks are dropped when saved).
    void addOutputRow(const QString &venue, const QString &id)
    {
        exec(m_arena, QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', '%2', 3)").arg(venue, id));
    }

    QStringList storedBuses()
    {
        return column(m_arena, QStringLiteral("SELECT name || '|' || number || '|' || pfl FROM bus "
                                                                "ORDER BY position"));
    }

    // Manager signals by name, with the bus id where they carry one.
    void recordManager(QStringList *log)
    {
        QObject::connect(&audio, &AudioConfigManager::busesChanged, &audio, [log] { *log << QStringLiteral("busesChanged"); });
        QObject::connect(&audio, &AudioConfigManager::busAdded, &audio,
                         [log](AudioBusData *bus) { *log << QStringLiteral("busAdded ") + bus->name(); });
        QObject::connect(&audio, &AudioConfigManager::busRemoved, &audio,
                         [log](const QString &id) { *log << QStringLiteral("busRemoved ") + id; });
        QObject::connect(&audio, &AudioConfigManager::audioBusDataChanged, &audio,
                         [log](AudioBusData *bus) { *log << QStringLiteral("audioBusDataChanged ") + bus->name(); });
        QObject::connect(&audio, &AudioConfigManager::clockReferenceChanged, &audio,
                         [log] { *log << QStringLiteral("clockReferenceChanged"); });
    }

    ConfigManager config;
    PhysicalOutputRegistry registry;
    AudioConfigManager audio;
    QString m_venue;
};

TEST_F(AudioConfigManagerTest, EmptyStoreGetsDefaultAndPflBusSavedUnlessTheImportIsPending)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "import pending" : "import done");
        exec(m_arena, QStringLiteral("DELETE FROM bus"));
        exec(m_arena, QStringLiteral("UPDATE arena_settings SET legacy_imported = %1").arg(pending ? 0 : 1));
        QSignalSpy changed(&audio, &AudioConfigManager::busesChanged);

        config.loadAll();

        ASSERT_EQ(audio.buses().size(), 2);
        EXPECT_EQ(audio.buses().at(0)->name(), QStringLiteral("Default Bus"));
        EXPECT_FALSE(audio.buses().at(0)->pfl());
        EXPECT_EQ(audio.buses().at(1)->name(), QStringLiteral("PFL Bus"));
        EXPECT_TRUE(audio.buses().at(1)->pfl());
        EXPECT_EQ(changed.count(), 2);
        if (pending) {
            EXPECT_TRUE(storedBuses().isEmpty());
            EXPECT_EQ(audio.buses().at(0)->number(), 0);
        } else {
            EXPECT_EQ(storedBuses(), (QStringList{QStringLiteral("Default Bus|1|0"), QStringLiteral("PFL Bus|2|1")}));
            EXPECT_EQ(audio.buses().at(0)->number(), 1);
            EXPECT_EQ(audio.buses().at(1)->number(), 2);
        }
    }
}

TEST_F(AudioConfigManagerTest, CreatedBusIsAnnouncedSavedAndNumbered)
{
    addOutputRow(m_venue, QStringLiteral("X"));
    config.loadAll();
    QStringList log;
    recordManager(&log);

    AudioBusData *bus = audio.createBus(QStringLiteral("Stage"), QStringLiteral("X"));

    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->legs(), (QList<Leg>{Leg{QStringLiteral("X"), true, 0}}));
    EXPECT_EQ(log, (QStringList{QStringLiteral("audioBusDataChanged Stage"), QStringLiteral("busesChanged"),
                                QStringLiteral("busAdded Stage")}));
    EXPECT_EQ(bus->number(), 3);
    EXPECT_EQ(audio.busIdForNumber(3), bus->id());
    EXPECT_EQ(column(m_arena, QStringLiteral("SELECT output_id FROM bus_leg WHERE bus_id = '%1'")
                                                    .arg(bus->id())),
              QStringList{QStringLiteral("X")});
}

TEST_F(AudioConfigManagerTest, DeletedBusLeavesTheOtherBusesUnsaved)
{
    config.loadAll();
    const QString pflId = audio.buses().at(1)->id();
    // A change no save of this manager would keep.
    exec(m_arena, QStringLiteral("UPDATE bus SET name = 'edited elsewhere' WHERE id = '%1'")
                      .arg(audio.buses().at(0)->id()));
    QStringList log;
    recordManager(&log);

    EXPECT_TRUE(audio.deleteBus(pflId));
    EXPECT_FALSE(audio.deleteBus(pflId));

    EXPECT_EQ(log, (QStringList{QStringLiteral("busesChanged"), QStringLiteral("busRemoved ") + pflId}));
    ASSERT_EQ(audio.buses().size(), 1);
    EXPECT_EQ(storedBuses(), QStringList{QStringLiteral("edited elsewhere|1|0")});
}

TEST_F(AudioConfigManagerTest, BusLookupsByOutputAndNumber)
{
    config.loadAll();
    AudioBusData *a = audio.createBus(QStringLiteral("A"), QStringLiteral("X"));
    AudioBusData *b = audio.createBus(QStringLiteral("B"), QStringLiteral("X"));
    AudioBusData *c = audio.createBus(QStringLiteral("C"), QStringLiteral("X"));
    c->setLegEnabled(QStringLiteral("X"), false);

    EXPECT_EQ(audio.busIdsOnOutput(QStringLiteral("X"), a->id()), QStringList{b->id()});
    EXPECT_EQ(audio.busIdsOnOutput(QStringLiteral("X")), (QStringList{a->id(), b->id()}));
    EXPECT_TRUE(audio.busIdsOnOutput(QString()).isEmpty());
    EXPECT_TRUE(audio.outputHasConflict(QStringLiteral("X")));
    EXPECT_FALSE(audio.outputHasConflict(QStringLiteral("Y")));
    EXPECT_EQ(audio.busByOutput(QStringLiteral("X")), a);

    // A new bus without a store has no number yet; 0 and below name none.
    config.setStores(Stores{});
    audio.createBus(QStringLiteral("D"), QString());
    EXPECT_EQ(audio.busIdForNumber(0), QString());
    EXPECT_EQ(audio.busIdForNumber(-1), QString());
}

TEST_F(AudioConfigManagerTest, DeviceOutputAddressAndBackend)
{
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("out"), QStringLiteral("alsa:a#1"), 5)));
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("other"), QStringLiteral("alsa:b#1"), 5)));
    ASSERT_TRUE(registry.upsert(ndiOutput(QStringLiteral("ndi"))));
    const auto address = [this] { return registry.output(QStringLiteral("out"))->address; };

    const struct
    {
        const char *name;
        std::function<bool()> call;
        bool result;
        QString address;
        int backend;
        QStringList warnings;
    } cases[] = {
        {"address", [this] { return audio.setDeviceOutputAddress(QStringLiteral("out"), QStringLiteral("jack:x"), 2, 6); },
         true, QStringLiteral("jack:x#2"), 6, {}},
        {"pair 0", [this] { return audio.setDeviceOutputAddress(QStringLiteral("out"), QStringLiteral("dev"), 0, 4); },
         false, QStringLiteral("jack:x#2"), 6,
         {QStringLiteral("Refusing to address audio output \"out\" at pair 0 - pairs are 1-based")}},
        {"taken address", [this] { return audio.setDeviceOutputAddress(QStringLiteral("out"), QStringLiteral("alsa:b"), 1, 5); },
         false, QStringLiteral("jack:x#2"), 6, {}},
        {"same backend keeps the address", [this] { return audio.setDeviceOutputBackend(QStringLiteral("out"), 6); },
         true, QStringLiteral("jack:x#2"), 6, {}},
        {"clear keeps the backend", [this] { return audio.setDeviceOutputAddress(QStringLiteral("out"), QString(), 0, 5); },
         true, QString(), 6, {}},
        {"another backend clears the address",
         [this] {
             return audio.setDeviceOutputAddress(QStringLiteral("out"), QStringLiteral("jack:x"), 1, 6)
                    && audio.setDeviceOutputBackend(QStringLiteral("out"), 4);
         },
         true, QString(), 4, {}},
        {"not an audio output", [this] { return audio.setDeviceOutputAddress(QStringLiteral("ndi"), QStringLiteral("d"), 1, 0); },
         false, QString(), 4, {}},
        {"unknown output", [this] { return audio.setDeviceOutputBackend(QStringLiteral("nobody"), 1); }, false,
         QString(), 4, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(address(), c.address);
        EXPECT_EQ(audio.backendOf(QStringLiteral("out")), c.backend);
        EXPECT_EQ(messages.texts(QtWarningMsg, QStringLiteral("svl.audio.config")), c.warnings);
    }

    ASSERT_TRUE(audio.setDeviceOutputAddress(QStringLiteral("out"), QStringLiteral("a#b"), 3, 4));
    EXPECT_EQ(audio.deviceIdOf(QStringLiteral("out")), QStringLiteral("a#b"));
    EXPECT_EQ(audio.channelPairOf(QStringLiteral("out")), 3);
    EXPECT_EQ(audio.deviceOutputId(QStringLiteral("a#b"), 3), QStringLiteral("out"));
    EXPECT_EQ(audio.deviceOutputId(QStringLiteral("a#b"), 2), QString());
    EXPECT_EQ(audio.channelPairOf(QStringLiteral("ndi")), 0);

    const QString made = audio.createDeviceOutput(QStringLiteral("  "));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(registry.output(made)->label, QStringLiteral("New audio output"));
    EXPECT_EQ(registry.output(made)->syncGroupId, QStringLiteral("house"));
}

TEST_F(AudioConfigManagerTest, PresentDevicesMarkTheirOutputs)
{
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("a"), QStringLiteral("alsa:a#1"))));
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("b"), QStringLiteral("jack:b#2"))));
    ASSERT_TRUE(registry.upsert(deviceOutput(QStringLiteral("broken"), QStringLiteral("alsa:a#0"))));
    ASSERT_TRUE(registry.upsert(ndiOutput(QStringLiteral("ndi"))));
    registry.setPresent(QStringLiteral("ndi"), true);
    const auto present = [this] {
        QStringList ids;
        for (const ValuePtr<PhysicalOutput> &output : registry.outputs()) {
            if (output->present)
                ids << output->outputId;
        }
        return ids;
    };

    audio.setPresentDeviceIds({QStringLiteral("alsa:a"), QStringLiteral("jack:b")});
    EXPECT_EQ(present(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("ndi")}));
    audio.setPresentDeviceIds({});
    EXPECT_EQ(present(), QStringList{QStringLiteral("ndi")});
}

TEST_F(AudioConfigManagerTest, ClockReferenceIsNormalisedAndSavedOnlyWhenItChanges)
{
    config.loadAll();
    VenueRepository venues(m_arena, {});
    const struct
    {
        const char *name;
        QString mode;
        QString deviceId;
        VenueClock expected;
        int announced;
    } cases[] = {
        {"device", QStringLiteral("device"), QStringLiteral("jack:x"), {QStringLiteral("device"), QStringLiteral("jack:x")}, 1},
        {"same again", QStringLiteral("device"), QStringLiteral("jack:x"), {QStringLiteral("device"), QStringLiteral("jack:x")}, 0},
        {"internal keeps the device", QStringLiteral("internal"), QStringLiteral("alsa:y"),
         {QStringLiteral("internal"), QStringLiteral("jack:x")}, 1},
        {"device without an id", QStringLiteral("device"), QString(), {QStringLiteral("auto"), QStringLiteral("jack:x")}, 1},
        {"unknown mode", QStringLiteral("Internal"), QStringLiteral("alsa:y"), {QStringLiteral("auto"), QStringLiteral("jack:x")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A clock written behind the manager's back stays when nothing changes.
        ASSERT_TRUE(venues.setClock(m_venue, {QStringLiteral("internal"), QStringLiteral("behind")}));
        QSignalSpy changed(&audio, &AudioConfigManager::clockReferenceChanged);
        audio.setClockReference(c.mode, c.deviceId);
        EXPECT_EQ(audio.clockReferenceMode(), c.expected.mode);
        EXPECT_EQ(audio.clockReferenceDeviceId(), c.expected.deviceId);
        EXPECT_EQ(changed.count(), c.announced);
        const VenueClock stored = venues.clock(m_venue);
        if (c.announced)
            EXPECT_TRUE(stored == c.expected);
        else
            EXPECT_TRUE(stored == (VenueClock{QStringLiteral("internal"), QStringLiteral("behind")}));
    }
}

TEST_F(AudioConfigManagerTest, VenueSwitchReplacesLegsAndClockWithoutSaving)
{
    const QString away = seedVenue(m_arena, QStringLiteral("Away"));
    ASSERT_FALSE(away.isEmpty());
    addOutputRow(m_venue, QStringLiteral("home-out"));
    addOutputRow(away, QStringLiteral("away-out"));
    VenueRepository venues(m_arena, {});
    ASSERT_TRUE(venues.setClock(away, {QStringLiteral("device"), QStringLiteral("jack:away")}));
    config.loadAll();
    audio.createBus(QStringLiteral("Home"), QStringLiteral("home-out"));
    AudioBusData *awayBus = audio.createBus(QStringLiteral("AwayOnly"), QString());
    exec(m_arena, QStringLiteral("INSERT INTO bus_leg(venue_id, bus_id, output_id, position) VALUES('%1', '%2', "
                                 "'away-out', 0)")
                      .arg(away, awayBus->id()));
    const QStringList legsBefore = rows(m_arena, QStringLiteral("bus_leg"));
    const QStringList busesBefore = rows(m_arena, QStringLiteral("bus"));
    QStringList log;
    recordManager(&log);

    ASSERT_TRUE(venues.setActive(away));
    config.reloadVenueScoped({});

    EXPECT_EQ(log, (QStringList{QStringLiteral("audioBusDataChanged Home"), QStringLiteral("audioBusDataChanged AwayOnly"),
                                QStringLiteral("clockReferenceChanged")}));
    EXPECT_TRUE(audio.bus(audio.busIdForNumber(3))->legs().isEmpty());
    EXPECT_EQ(awayBus->legs(), (QList<Leg>{Leg{QStringLiteral("away-out"), true, 0}}));
    EXPECT_EQ(audio.clockReferenceMode(), QStringLiteral("device"));
    EXPECT_EQ(audio.clockReferenceDeviceId(), QStringLiteral("jack:away"));
    EXPECT_EQ(rows(m_arena, QStringLiteral("bus_leg")), legsBefore);
    EXPECT_EQ(rows(m_arena, QStringLiteral("bus")), busesBefore);

    // Back home: the same clock twice would not signal again.
    log.clear();
    ASSERT_TRUE(venues.setActive(m_venue));
    config.reloadVenueScoped({});
    EXPECT_EQ(log.count(QStringLiteral("clockReferenceChanged")), 1);
    EXPECT_EQ(audio.legsInOtherVenues(awayBus->id()).size(), 1);
}

} // namespace
