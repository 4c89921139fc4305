// The core on the real show and the real audio facade over a capture
// device: a button's audio plays to its end, and a restart during a stop
// fade keeps sounding.
#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonClaimBuilder.h"
#include "modules/hotbuttons/runtime/HotButtonShowCore.h"
#include "tests/engine/show/ShowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace showtest;
using ctl::SourceState;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

class ShowCoreAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.bridge->start());
        show::Show::Deps deps;
        deps.audio = harness.bridge.get();
        deps.clockService = &harness.bridge->clockService();
        show = std::make_unique<show::Show>(deps);
        core = std::make_unique<HotButtonShowCore>(show.get(), &bus);
        core->setAudioBridge(harness.bridge.get());
        QObject::connect(core.get(), &HotButtonShowCore::stateChanged, &context,
                         [this](int, const QVariantMap &m) { mirrors << m; });
        QObject::connect(core.get(), &HotButtonShowCore::runEndedNaturally, &context,
                         [this](int id) { events << QStringLiteral("ended %1").arg(id); });
        QObject::connect(harness.bridge.get(), &engine::AudioBridge::sourceStateChanged, &context,
                         [this](const QString &id, SourceState from, SourceState to) {
                             if (id == QStringLiteral("slot_1"))
                                 states << QStringLiteral("%1->%2").arg(int(from)).arg(int(to));
                         });
    }
    void TearDown() override
    {
        core.reset();
        show.reset();
    }

    qint64 now() { return show->clock().nowNs(); }
    void step()
    {
        harness.flush();
        harness.clock.advance(kBlock * kSecond / kRate);
        harness.capture()->pump(kBlock);
        harness.flush();
        harness.bridge->pollPositions();
        show->clock().runDue();
    }
    void stepFor(qint64 ns)
    {
        const qint64 until = now() + ns;
        for (int i = 0; i < 4000 && now() < until; ++i)
            step();
    }
    std::int64_t frameAt(qint64 ns)
    {
        clk::AudioAnchor anchor;
        EXPECT_TRUE(harness.bridge->clockService().tryReadAudioAnchor(anchor));
        return anchor.anchorFrames + (ns - anchor.anchorMediaNs) * kRate / kSecond;
    }
    double peakFrom(std::int64_t from)
    {
        const auto recording = harness.capture()->recording();
        const std::vector<float> all = recording->samples();
        const int channels = std::max(recording->config().channels, 1);
        double peak = 0.0;
        for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)) * channels; i < all.size();
             i += static_cast<std::size_t>(channels))
            peak = std::max(peak, std::fabs(static_cast<double>(all[i])));
        return peak;
    }

    // Slot 1's plan as the manager builds it: one tone on "main", faded out
    // over fadeMs when stopped.
    HotButtonShowCore::Plan audioPlan(std::int64_t toneMs, int fadeMs)
    {
        HotButtonData data(nullptr, 1, nullptr);
        data.setBusIds({QStringLiteral("main")});
        HotButtonSource source;
        source.id = QStringLiteral("a");
        source.mediaEntryId = QStringLiteral("m-tone");
        data.setSources({source});
        data.setAudioSourceId(source.id);
        const QString path = QString::fromStdString(facadetest::toneFile(toneMs));
        const HotButtonClaimBuilder::MediaLookup media = [&](const HotButtonSource &) {
            HotButtonClaimBuilder::Media m;
            m.uri = path;
            m.lengthNs = toneMs * kMs;
            return std::optional<HotButtonClaimBuilder::Media>(m);
        };
        HotButtonShowCore::Plan plan;
        plan.sourceId = QStringLiteral("slot_1");
        plan.claims =
            HotButtonClaimBuilder::hotButtonClaims(&data, plan.sourceId, fadeMs, {}, media, {}, OverlayEffect{});
        HotButtonShowCore::Air air;
        air.sourceKey = plan.sourceId;
        air.mediaEntryId = source.mediaEntryId;
        plan.airs.insert(QStringLiteral("slot_1:audio"), air);
        plan.timings << HotButtonShowCore::Timing{plan.sourceId, true, false};
        plan.hasAudio = true;
        plan.fadeOut = true;
        plan.busIds = {QStringLiteral("main")};
        return plan;
    }
    QString lastEffect() const { return mirrors.isEmpty() ? QString() : mirrors.last().value("effect").toString(); }
    bool lastActive() const { return !mirrors.isEmpty() && mirrors.last().value("active").toBool(); }

    facadetest::FacadeHarness harness{directortest::mainAndAux()};
    PlaybackEventBus bus;
    QObject context;
    std::unique_ptr<show::Show> show;
    std::unique_ptr<HotButtonShowCore> core;
    QList<QVariantMap> mirrors;
    QStringList events;
    QStringList states;
};

TEST_F(ShowCoreAudio, AnAudioPlanPlaysToItsEndAndTheRunEndsNaturally)
{
    step();
    core->setPlan(1, audioPlan(1000, 500));
    core->trigger(1, false);
    ASSERT_EQ(mirrors.size(), 1);
    EXPECT_TRUE(lastActive());
    stepFor(300 * kMs);
    EXPECT_EQ(harness.bridge->sourceState(QStringLiteral("slot_1")), SourceState::Playing);

    stepFor(1500 * kMs);
    EXPECT_TRUE(states.contains(QStringLiteral("%1->%2").arg(int(SourceState::Ready)).arg(int(SourceState::Playing))));
    EXPECT_NE(harness.bridge->sourceState(QStringLiteral("slot_1")), SourceState::Playing);
    EXPECT_EQ(lastEffect(), QStringLiteral("stop"));
    EXPECT_FALSE(lastActive());
    EXPECT_EQ(events, QStringList{"ended 1"});
}

TEST_F(ShowCoreAudio, ARestartDuringTheStopFadeKeepsSounding)
{
    step();
    core->setPlan(1, audioPlan(5000, 800));
    core->trigger(1, false);
    stepFor(500 * kMs);
    core->trigger(1, false);
    const qint64 stoppedAt = now();
    EXPECT_EQ(harness.bridge->sourceState(QStringLiteral("slot_1")), SourceState::Stopping);
    stepFor(300 * kMs);
    states.clear();
    core->trigger(1, false);
    EXPECT_EQ(harness.bridge->sourceState(QStringLiteral("slot_1")), SourceState::Playing);
    EXPECT_EQ(states, QStringList{QStringLiteral("%1->%2").arg(int(SourceState::Stopping)).arg(int(SourceState::Playing))});

    // The old fade would have ended at 800 ms; a second after that the tone
    // still sounds.
    stepFor(stoppedAt + 1820 * kMs - now());
    EXPECT_GT(peakFrom(frameAt(stoppedAt + 1800 * kMs)), 0.01) << "still heard";
    EXPECT_TRUE(lastActive());
    EXPECT_EQ(lastEffect(), QStringLiteral("start"));
}

} // namespace
