// The show end to end on the real audio facade and its media clock: a
// hot-button-shaped audio claim is heard from its planned frame, pauses,
// resumes and fades out on release; claims the facade cannot play fail with
// the facade's reason.

#include "tests/engine/show/ShowTestSupport.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/clk/ClockService.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace showtest;
using ctl::SourceState;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

class ShowSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.bridge->start());
        show::Show::Deps deps;
        deps.audio = harness.bridge.get();
        deps.clockService = &harness.bridge->clockService();
        show = std::make_unique<show::Show>(deps);
        log = std::make_unique<ShowLog>(*show);
    }
    void TearDown() override
    {
        log.reset();
        show.reset();
    }

    engine::AudioBridge &bridge() { return *harness.bridge; }
    qint64 now() { return show->clock().nowNs(); }

    // The device plays one block while as much steady time passes; the show
    // runs what came due.
    void step()
    {
        harness.flush();
        harness.clock.advance(kBlock * kSecond / kRate);
        harness.capture()->pump(kBlock);
        harness.flush();
        bridge().pollPositions();
        show->clock().runDue();
    }
    void stepUntil(qint64 ns)
    {
        for (int i = 0; i < 2000 && now() < ns; ++i)
            step();
    }
    void stepFor(qint64 ns) { stepUntil(now() + ns); }

    // The capture frame whose media time is ns.
    std::int64_t frameAt(qint64 ns)
    {
        clk::AudioAnchor anchor;
        EXPECT_TRUE(bridge().clockService().tryReadAudioAnchor(anchor));
        return anchor.anchorFrames + (ns - anchor.anchorMediaNs) * kRate / kSecond;
    }
    std::vector<float> left()
    {
        const auto recording = harness.capture()->recording();
        const std::vector<float> all = recording->samples();
        const int channels = std::max(recording->config().channels, 1);
        std::vector<float> out;
        for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(channels))
            out.push_back(all[i]);
        return out;
    }
    static double peak(const std::vector<float> &s, std::int64_t from, std::int64_t to)
    {
        double p = 0.0;
        for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min<std::int64_t>(to, std::ssize(s)); ++i)
            p = std::max(p, std::fabs(static_cast<double>(s[static_cast<std::size_t>(i)])));
        return p;
    }
    static double largestStep(const std::vector<float> &s, std::int64_t from, std::int64_t to)
    {
        double step = 0.0;
        for (std::int64_t i = std::max<std::int64_t>(from, 1); i < std::min<std::int64_t>(to, std::ssize(s)); ++i)
            step = std::max(step, std::fabs(static_cast<double>(s[static_cast<std::size_t>(i)] -
                                                               s[static_cast<std::size_t>(i - 1)])));
        return step;
    }

    // As a hot button plays its sound: beside the bus's winner, stopped when
    // beaten, cut without a fade of its own.
    show::Claim hotButtonClaim(const QString &id, const QString &bus, show::Timing timing)
    {
        show::Claim claim = claimOf(id, directortest::audioSpec(QStringLiteral("tone"), tonePath, {bus}),
                                    {ctl::OutputId{ctl::OutputId::Bus, bus.toStdString()}}, timing);
        claim.reaction.busMode = 1;
        claim.reaction.onRevoke = ctl::ReactionPolicy::Stop;
        claim.reaction.cutOut = 1;
        claim.reaction.fadeOutMs = 0;
        return claim;
    }

    facadetest::FacadeHarness harness{directortest::mainAndAux()};
    QString tonePath = QString::fromStdString(facadetest::toneFile(2000));
    std::unique_ptr<show::Show> show;
    std::unique_ptr<ShowLog> log;
};

TEST_F(ShowSound, AHotButtonClaimIsHeardFromItsFramePausesResumesAndFadesOnRelease)
{
    step();
    const qint64 t = now() + kSecond;
    show->submit({hotButtonClaim(QStringLiteral("hb"), QStringLiteral("main"), at(t))});
    EXPECT_TRUE(log->air().empty());

    stepUntil(t - 20 * kMs);
    EXPECT_TRUE(log->air().empty()) << "not before its time";
    EXPECT_EQ(log->only("end"), std::vector<std::string>{"end tone " + std::to_string(t + 2 * kSecond)});
    stepUntil(t + 10 * kMs);
    EXPECT_EQ(log->air(), std::vector<std::string>{"onAir hb [bus:main] at " + std::to_string(t)});

    stepFor(200 * kMs);
    std::vector<float> heard = left();
    const std::int64_t startFrame = frameAt(t);
    EXPECT_LT(peak(heard, 0, startFrame), 1e-6) << "silent before its frame";
    EXPECT_GT(peak(heard, startFrame, startFrame + 48), 0.01) << "heard from its frame";

    show->pause(QStringLiteral("hb"), 200);
    EXPECT_EQ(bridge().sourceState(QStringLiteral("tone")), SourceState::Paused);
    stepFor(300 * kMs);
    const std::int64_t pausedAt = bridge().sourcePositionNs(QStringLiteral("tone"));
    show->resume(QStringLiteral("hb"));
    EXPECT_EQ(bridge().sourceState(QStringLiteral("tone")), SourceState::Playing);
    stepFor(100 * kMs);
    EXPECT_GT(bridge().sourcePositionNs(QStringLiteral("tone")), pausedAt) << "on from where it stopped";
    EXPECT_LT(bridge().sourcePositionNs(QStringLiteral("tone")), pausedAt + 200 * kMs);

    log->lines.clear();
    const qint64 t2 = now();
    show->release(QStringLiteral("hb"), show::Timing{}, 500);
    ASSERT_EQ(log->air(), std::vector<std::string>{"offAir hb [bus:main] at " + std::to_string(t2)});
    stepFor(700 * kMs);
    heard = left();
    const std::int64_t silentFrom = frameAt(t2 + 500 * kMs) + kBlock;
    EXPECT_LT(peak(heard, silentFrom, std::ssize(heard)), 1e-4) << "silent once faded";
    EXPECT_GT(peak(heard, frameAt(t2 + 200 * kMs), frameAt(t2 + 300 * kMs)), 0.01) << "still fading";
    // The fade never steps further than the tone itself does.
    const double ownStep = largestStep(heard, startFrame + 480, startFrame + 4800);
    EXPECT_GT(ownStep, 0.0);
    EXPECT_LE(largestStep(heard, frameAt(t2) - kBlock, std::ssize(heard)), ownStep * 1.01);
    EXPECT_EQ(bridge().sourceState(QStringLiteral("tone")), SourceState::Empty) << "unloaded after the fade";
    EXPECT_EQ(log->air().size(), 1u);
}

// The known end moves by the part of the pause the sound did not fill with
// its fade-out, whatever its tempo.
TEST_F(ShowSound, APauseMovesTheKnownEndByItsLengthLessTheFadeOut)
{
    for (const int tempo : {100, 50}) {
        SCOPED_TRACE(tempo);
        const QString id = QStringLiteral("t%1").arg(tempo);
        show::Claim claim = hotButtonClaim(id, QStringLiteral("main"), show::Timing{});
        claim.source.id = id;
        claim.source.tempoPercent = tempo;
        log->lines.clear();
        show->submit({claim});
        stepFor(100 * kMs);
        ASSERT_EQ(log->only("end").size(), 1u);
        const qint64 end = std::stoll(log->only("end").front().substr(std::string("end ").size() + id.size() + 1));

        const qint64 pausedAt = now();
        show->pause(id, 120);
        stepFor(5 * kSecond);
        const qint64 pause = now() - pausedAt;
        show->resume(id);
        ASSERT_EQ(log->only("end").size(), 2u);
        const qint64 moved =
            std::stoll(log->only("end").back().substr(std::string("end ").size() + id.size() + 1)) - end;
        const qint64 blockNs = kBlock * kSecond / kRate;
        EXPECT_NEAR(static_cast<double>(moved), static_cast<double>(pause - 120 * kMs), 2.0 * blockNs);
        show->release(id, show::Timing{});
        stepFor(50 * kMs);
    }
}

// A hot button prepares its sound before the press with the trim it knew
// then; a claim asking another trim (the analysis ended in between) is
// heard at its own, not at the prepared one.
TEST_F(ShowSound, AClaimOnAPreparedSoundIsHeardAtItsOwnTrim)
{
    const struct
    {
        const char *name;
        double preparedDb;
        double claimedDb;
    } cases[] = {
        {"prepared as claimed", 0.0, 0.0},
        {"trim measured after the preparation", 0.0, -12.0},
        {"trim dropped after the preparation", -12.0, 0.0},
    };
    double unityPeak = 0.0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        show::SourceSpec prepared = directortest::audioSpec(QStringLiteral("tone"), tonePath, {QStringLiteral("main")});
        prepared.gainDb = c.preparedDb;
        show->prepare(QStringLiteral("slot"), prepared);
        stepFor(20 * kMs);
        ASSERT_EQ(bridge().sourceState(QStringLiteral("tone")), SourceState::Ready);

        show::Claim claim = hotButtonClaim(QStringLiteral("hb"), QStringLiteral("main"), show::Timing{});
        claim.source.gainDb = c.claimedDb;
        const std::int64_t from = frameAt(now());
        show->submit({claim});
        stepFor(300 * kMs);
        const double heard = peak(left(), from, frameAt(now()));
        if (unityPeak == 0.0)
            unityPeak = heard;
        ASSERT_GT(unityPeak, 0.01);
        EXPECT_NEAR(20.0 * std::log10(heard / unityPeak), c.claimedDb, 0.5);

        show->release(QStringLiteral("hb"), show::Timing{}, 0);
        stepFor(100 * kMs);
        EXPECT_EQ(bridge().sourceState(QStringLiteral("tone")), SourceState::Empty);
    }
}

TEST_F(ShowSound, AClaimTheFacadeCannotPlayFailsWithItsReason)
{
    const struct
    {
        const char *name;
        bool facade;
        QString bus;
        QString reason;
    } cases[] = {
        {"an unknown bus", true, QStringLiteral("x"),
         QStringLiteral("no bus of [x] exists; the bridge has [main,aux]; audio %1 not loaded")},
        {"no facade and no clock", false, QStringLiteral("main"), QStringLiteral("could not load audio %1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.facade) {
            log.reset();
            show = std::make_unique<show::Show>(show::Show::Deps{});
            log = std::make_unique<ShowLog>(*show);
            EXPECT_EQ(show->clockService(), nullptr);
        }
        log->lines.clear();
        show->submit({hotButtonClaim(QStringLiteral("x1"), c.bus, show::Timing{})});
        show->clock().runDue();
        EXPECT_EQ(log->lines, std::vector<std::string>{"failed tone: " + text(c.reason.arg(tonePath))});
        EXPECT_EQ(show::ShowTestAccess::live(*show, QStringLiteral("x1")), nullptr);
        EXPECT_TRUE(show::ShowTestAccess::agenda(*show).groups().empty());
    }
}

} // namespace
