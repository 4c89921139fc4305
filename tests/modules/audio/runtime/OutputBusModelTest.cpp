// The bus strips: one per bus but the pre-fade-listen one, the engine's
// levels, the titles playing on each bus, and strips replaced while the
// user interface may still hold them.
#include "modules/audio/runtime/OutputBusModel.h"

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/audio/runtime/ActiveTitle.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/audio/runtime/BusStrip.h"
#include "tests/modules/audio/AudioTestSupport.h"
#include "tests/modules/audio/runtime/RuntimeTestSupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

// What a hot button or sequence registers as the owner of its playback
// handle: the buses it plays on.
class FakeOwner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList busIds READ busIds NOTIFY busIdsChanged)

public:
    explicit FakeOwner(QStringList busIds) : m_busIds(std::move(busIds)) {}
    QStringList busIds() const { return m_busIds; }
    void setBusIds(const QStringList &ids)
    {
        m_busIds = ids;
        emit busIdsChanged();
    }

signals:
    void busIdsChanged();

private:
    QStringList m_busIds;
};

namespace {

using ctl::SourceState;
using runtimetest::BridgeHarness;

class OutputBusModelTest : public ::testing::Test
{
protected:
    OutputBusModelTest()
    {
        music = config.createBus(QStringLiteral("Music"), {});
        fx = config.createBus(QStringLiteral("Fx"), {});
        pfl = config.createBus(QStringLiteral("Phones"), {});
        pfl->setPfl(true);
    }

    BusStrip *strip(int i) { return qobject_cast<BusStrip *>(model.buses().at(i)); }

    QStringList titlesOn(int i)
    {
        QStringList names;
        for (QObject *title : strip(i)->activeTitles())
            names << qobject_cast<ActiveTitle *>(title)->track()->objectName();
        return names;
    }

    void playState(const QString &id, SourceState from, SourceState to)
    {
        harness.run([&](engine::AudioBridge &b) { emit b.sourceStateChanged(id, from, to); });
        harness.settle();
    }

    BridgeHarness harness;
    AudioConfigManager config;
    AudioBusData *music = nullptr;
    AudioBusData *fx = nullptr;
    AudioBusData *pfl = nullptr;
    OutputBusModel model{&config, harness.bridge};
};

TEST_F(OutputBusModelTest, OneStripPerBusButThePreFadeListenBusWithTheEnginesLevels)
{
    ASSERT_EQ(model.buses().size(), 2);
    EXPECT_EQ(strip(0)->name(), QStringLiteral("Music"));
    EXPECT_EQ(strip(1)->name(), QStringLiteral("Fx"));

    const struct
    {
        const char *name;
        QList<double> rms;
        QList<double> peak;
        double rmsL, peakL, rmsR, peakR;
    } cases[] = {
        {"stereo", {-20.0, -30.0}, {-10.0, -12.0}, -20.0, -10.0, -30.0, -12.0},
        {"one value fills both channels", {-18.0}, {-6.0}, -18.0, -6.0, -18.0, -6.0},
        {"no values is no level", {}, {}, -100.0, -100.0, -100.0, -100.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy level(strip(0), &BusStrip::levelChanged);
        harness.run([&](engine::AudioBridge &b) {
            emit b.busLevelChanged(music->id(), c.rms, c.peak);
            emit b.busLevelChanged(pfl->id(), {-1.0, -1.0}, {-1.0, -1.0});
        });
        harness.settle();
        EXPECT_EQ(level.count(), 1);
        EXPECT_EQ(strip(0)->rmsDbL(), c.rmsL);
        EXPECT_EQ(strip(0)->peakDbL(), c.peakL);
        EXPECT_EQ(strip(0)->rmsDbR(), c.rmsR);
        EXPECT_EQ(strip(0)->peakDbR(), c.peakR);
        EXPECT_EQ(strip(1)->rmsDbL(), BusStrip::kNoLevelDb) << "another bus's level stays where it was";
    }
}

TEST_F(OutputBusModelTest, TitlesShowInRegistrationOrderOnTheBusesTheirOwnersRoute)
{
    AudioSourceStatus first(QStringLiteral("hb1"), harness.bridge);
    first.setObjectName(QStringLiteral("first"));
    auto second = std::make_unique<AudioSourceStatus>(QStringLiteral("hb2"), harness.bridge);
    second->setObjectName(QStringLiteral("second"));
    FakeOwner firstOwner({music->id()});
    FakeOwner secondOwner({music->id(), fx->id()});
    model.trackHandle(&first, &firstOwner);
    model.trackHandle(second.get(), &secondOwner);

    // Started in the other order, shown in registration order.
    playState(QStringLiteral("hb2"), SourceState::Ready, SourceState::Playing);
    playState(QStringLiteral("hb1"), SourceState::Ready, SourceState::Playing);
    EXPECT_EQ(titlesOn(0), (QStringList{"first", "second"}));
    EXPECT_EQ(titlesOn(1), QStringList{"second"});

    // A new routing moves a playing title at once.
    firstOwner.setBusIds({fx->id()});
    EXPECT_EQ(titlesOn(0), QStringList{"second"});
    EXPECT_EQ(titlesOn(1), (QStringList{"first", "second"}));

    // A stopped handle leaves; a destroyed one leaves, and its title goes
    // later.
    playState(QStringLiteral("hb1"), SourceState::Playing, SourceState::Ready);
    EXPECT_EQ(titlesOn(1), QStringList{"second"});
    QPointer<QObject> title = strip(0)->activeTitles().value(0);
    ASSERT_FALSE(title.isNull());
    second.reset();
    EXPECT_TRUE(strip(0)->activeTitles().isEmpty());
    EXPECT_TRUE(strip(1)->activeTitles().isEmpty());
    EXPECT_FALSE(title.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(title.isNull());
}

// A strip may be bound by the user interface, or be the sender of the
// handler that removes its bus: it must outlive the change that replaces it.
TEST_F(OutputBusModelTest, StripsAreReplacedBeforeTheChangeIsAnnouncedAndDeletedLater)
{
    QPointer<BusStrip> oldMusic = strip(0);
    QPointer<BusStrip> oldFx = strip(1);
    QList<QObject *> seenInSignal;
    bool oldAliveInSignal = false;
    QObject::connect(&model, &OutputBusModel::busesChanged, &model, [&] {
        seenInSignal = model.buses();
        oldAliveInSignal = !oldFx.isNull();
    });

    ASSERT_TRUE(config.deleteBus(fx->id()));

    ASSERT_EQ(seenInSignal.size(), 1);
    EXPECT_NE(seenInSignal.at(0), oldMusic.data()) << "every strip is replaced";
    EXPECT_TRUE(oldAliveInSignal);
    // The deleted bus's strip answers as a strip without a bus.
    ASSERT_FALSE(oldFx.isNull());
    EXPECT_TRUE(oldFx->name().isEmpty());
    EXPECT_TRUE(oldFx->legs().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldFx.isNull());
    EXPECT_TRUE(oldMusic.isNull());
}

TEST(BusStripTest, AMissingDeviceIsAnEnabledLegWithoutItsDevice)
{
    PhysicalOutputRegistry registry;
    ASSERT_TRUE(registry.upsert(audio_test::deviceOutput(QStringLiteral("here"), QStringLiteral("jack:a#1"))));
    ASSERT_TRUE(registry.upsert(audio_test::deviceOutput(QStringLiteral("away"), QStringLiteral("jack:b#1"))));
    registry.setPresentFor([](const PhysicalOutput &o) { return o.outputId == QLatin1String("here"); },
                           [](const PhysicalOutput &) { return true; });
    AudioBusData bus(QStringLiteral("b"), nullptr);
    bus.setOutputSource(&registry);
    BusStrip strip(&bus);
    QSignalSpy missing(&strip, &BusStrip::missingDeviceChanged);
    QSignalSpy legs(&strip, &BusStrip::legsChanged);
    EXPECT_FALSE(strip.missingDevice()) << "no legs";

    bus.addOutputLeg(QStringLiteral("here"));
    EXPECT_FALSE(strip.missingDevice());
    bus.addOutputLeg(QStringLiteral("away"));
    EXPECT_TRUE(strip.missingDevice());
    bus.setLegEnabled(QStringLiteral("away"), false);
    EXPECT_FALSE(strip.missingDevice());
    EXPECT_EQ(missing.count(), 2);
    EXPECT_EQ(legs.count(), 3);
}

} // namespace

#include "OutputBusModelTest.moc"
