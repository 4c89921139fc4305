#pragma once

#include "engine/show/LayerHiders.h"
#include "engine/show/Show.h"
#include "engine/show/SourceDirector.h"
#include "engine/show/SwitchLedger.h"
#include "tests/engine/show/DirectorTestSupport.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace show {

// What a show test must see of the show's parts and tables.
class ShowTestAccess
{
public:
    static const Show::Live *live(const Show &s, const QString &id)
    {
        const auto it = s.m_live.constFind(id);
        return it == s.m_live.cend() ? nullptr : &*it;
    }
    static SwitchLedger &ledger(Show &s) { return *s.m_ledger; }
    static SourceDirector &director(Show &s) { return *s.m_director; }
    static LayerHiders &hiders(Show &s) { return *s.m_hiders; }
    static Agenda &agenda(Show &s) { return *s.m_agenda; }
    static const QList<Show::AudioAir> &audioAirs(const Show &s) { return s.m_audioAirs; }
    static const QHash<quint64, Show::Reveal> &reveals(const Show &s) { return s.m_reveals; }
    static const QHash<QString, Show::OpenCue> &openCues(const Show &s) { return s.m_openCues; }
    static const QHash<QString, SourceSpec> &hints(const Show &s) { return s.m_hints; }
    static const QHash<QString, QList<QString>> &airKeys(const Show &s) { return s.m_airKeys; }
    static quint64 lookAgainWake(const Show &s) { return s.m_lookAgainWake; }
    static qint64 lookAgainAtNs(const Show &s) { return s.m_lookAgainAtNs; }
    static void forwardDueSwitches(Show &s) { s.forwardDueSwitches(); }
    static void lookAgainAt(Show &s, qint64 atNs) { s.lookAgainAt(atNs); }
    static void addHiderReport(Show &s, const Show::HiderReport &report) { s.m_hiderReports.append(report); }
    static const QList<Show::HiderReport> &hiderReports(const Show &s) { return s.m_hiderReports; }
    static transitions::LayerAnimation layerAnimation(const Show &s, const ctl::OutputId &lane)
    {
        return s.layerAnimationOf(lane);
    }
    static void reportHiders(Show &s) { s.reportHiders(); }
    // Runs fn inside a control section of the show.
    static void inControl(Show &s, const std::function<void()> &fn)
    {
        Show::ControlSection section(s);
        fn();
    }
    static void audioFailed(Show &s, const QHash<QString, QString> &claims, const QString &reason)
    {
        s.onAudioFailed(claims, reason);
    }
    static qint64 asapStartNs(const Show &s, const QList<ctl::OutputId> &outputs, Timing timing, qint64 notBeforeNs)
    {
        return s.asapStartNs(outputs, timing, notBeforeNs);
    }
};

} // namespace show

namespace showtest {

using directortest::listed;
using directortest::out;
using directortest::text;

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSecond = 1000 * kMs;
constexpr qint64 kFrame60 = 16'666'667;

inline QList<QString> keys(std::initializer_list<const char *> items)
{
    QList<QString> out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

// Canvases that present on a grid of `periodNs` (none: 0) and confirm each
// switch at once or when told.
class FakeCanvases final : public ctl::VideoOutput
{
public:
    struct Switch
    {
        ctl::OutputId output;
        std::string content; // empty: idle
        ctl::Transition transition;
    };

    void transitionOutput(const ctl::OutputId &output, const std::string &content,
                          const ctl::Transition &transition) override
    {
        record({output, content, transition});
    }
    void transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition) override
    {
        record({output, std::string(), transition});
    }
    std::int64_t nextPresentNs(const ctl::OutputId &, std::int64_t atNs) const override
    {
        if (periodNs < 1)
            return atNs;
        const std::int64_t ticks = (atNs + periodNs - 1) / periodNs;
        return ticks * periodNs;
    }
    std::int64_t tickPeriodNs(const ctl::OutputId &) const override { return periodNs; }

    // Confirms every switch not yet confirmed, in order.
    void confirmAll()
    {
        std::vector<Switch> pending = std::exchange(unconfirmed, {});
        for (const Switch &s : pending)
            confirm(s);
    }

    std::int64_t periodNs = 20'000'000;
    bool confirmAtOnce = true;
    std::vector<std::string> calls;
    std::vector<Switch> unconfirmed;

private:
    void record(const Switch &s)
    {
        calls.push_back((s.content.empty() ? "idle " + s.output.toKey() : "switch " + s.output.toKey() + " " + s.content) +
                        " at " + std::to_string(s.transition.audioAtNs));
        if (confirmAtOnce)
            confirm(s);
        else
            unconfirmed.push_back(s);
    }
    void confirm(const Switch &s)
    {
        if (listener())
            listener()->outputSwitchedAs(s.output, s.content, s.transition.audioAtNs, s.transition.tag);
    }
};

// Everything the show emits, one readable line per signal.
class ShowLog
{
public:
    explicit ShowLog(show::Show &s)
    {
        using show::Show;
        QObject::connect(&s, &Show::onAir, &m_context, [this](const QString &id, const QList<QString> &k, qint64 at) {
            lines.push_back("onAir " + text(id) + " " + listed(k) + " at " + std::to_string(at));
        });
        QObject::connect(&s, &Show::offAir, &m_context, [this](const QString &id, const QList<QString> &k, qint64 at) {
            lines.push_back("offAir " + text(id) + " " + listed(k) + " at " + std::to_string(at));
        });
        QObject::connect(&s, &Show::sourceFailed, &m_context, [this](const QString &id, const QString &reason) {
            lines.push_back("failed " + text(id) + ": " + text(reason));
        });
        QObject::connect(&s, &Show::sourceEndKnown, &m_context, [this](const QString &id, qint64 end) {
            lines.push_back("end " + text(id) + " " + std::to_string(end));
        });
        QObject::connect(&s, &Show::sourcePictureEnding, &m_context, [this](const QString &id, qint64 ns) {
            lines.push_back("ending " + text(id) + " " + std::to_string(ns));
        });
        QObject::connect(&s, &Show::sourcePlaybackStarted, &m_context, [this](const QString &id, qint64 ns) {
            lines.push_back("started " + text(id) + " " + std::to_string(ns));
        });
        QObject::connect(&s, &Show::sourcePlaybackEnded, &m_context,
                         [this](const QString &id) { lines.push_back("ended " + text(id)); });
        QObject::connect(&s, &Show::sourcePassSpan, &m_context, [this](const QString &id, const engine::PassSpan &p) {
            lines.push_back("pass " + text(id) + " " + std::to_string(p.startNs) + ".." + std::to_string(p.endNs));
        });
        QObject::connect(&s, &Show::audioSpanPresented, &m_context,
                         [this](const QString &id, const timeline::PresentedSpan &) {
                             lines.push_back("span " + text(id));
                         });
        QObject::connect(&s, &Show::claimRemapped, &m_context,
                         [this](const QString &id, const QList<QString> &removed, const QList<QString> &added) {
                             lines.push_back("remapped " + text(id) + " " + listed(removed) + " " + listed(added));
                         });
        QObject::connect(&s, &Show::claimLost, &m_context,
                         [this](const QString &id) { lines.push_back("lost " + text(id)); });
        QObject::connect(&s, &Show::unresolvedZone, &m_context,
                         [this](const ctl::OutputId &zone) { lines.push_back("unresolved " + zone.toKey()); });
    }

    std::vector<std::string> only(const std::string &prefix) const { return directortest::only(lines, prefix); }
    // Lines that start with any of the air words.
    std::vector<std::string> air() const
    {
        std::vector<std::string> out;
        for (const std::string &line : lines) {
            if (line.rfind("onAir", 0) == 0 || line.rfind("offAir", 0) == 0)
                out.push_back(line);
        }
        return out;
    }

    std::vector<std::string> lines;

private:
    QObject m_context;
};

inline show::Claim claimOf(const QString &id, const show::SourceSpec &source, QList<ctl::OutputId> outputs,
                           show::Timing timing = {})
{
    show::Claim claim;
    claim.id = id;
    claim.owner = QStringLiteral("test");
    claim.source = source;
    claim.outputs = std::move(outputs);
    claim.timing = timing;
    return claim;
}

inline show::Timing at(qint64 ns)
{
    return show::Timing{false, ns};
}

// Which parts a fixture's show gets.
struct Parts
{
    bool video = true;
    bool audio = true;
    bool canvases = true;
    bool overlays = true;
};

// A show over the real audio facade (started, buses "main" and "aux"), a
// recording video engine and fake canvases, on a clock the test sets. The
// facade's own media clock is not the show's: only the timing of sound
// itself is off in these tests, and the end-to-end tests run on the real one.
class ShowFixture
{
public:
    explicit ShowFixture(Parts parts = {})
        : harness(directortest::mainAndAux())
    {
        started = harness.bridge->start();
        make(parts);
    }
    ~ShowFixture()
    {
        log.reset();
        show.reset();
    }

    void make(Parts parts)
    {
        log.reset();
        show.reset();
        show::Show::Deps deps;
        deps.video = parts.video ? &video : nullptr;
        deps.audio = parts.audio ? harness.bridge.get() : nullptr;
        deps.output = parts.canvases ? &canvases : nullptr;
        deps.overlays = parts.overlays ? &overlays : nullptr;
        show = std::make_unique<show::Show>(deps);
        show->clock().setClockOverride([this] { return nowNs; });
        log = std::make_unique<ShowLog>(*show);
    }

    // Moves the clock on and runs what came due.
    void advanceTo(qint64 ns)
    {
        nowNs = ns;
        show->clock().runDue();
    }

    show::Show &s() { return *show; }
    show::SourceDirector &director() { return show::ShowTestAccess::director(*show); }
    show::SwitchLedger &ledger() { return show::ShowTestAccess::ledger(*show); }
    const show::Show::Live *live(const QString &id) { return show::ShowTestAccess::live(*show, id); }

    // A tone on the facade, made once per run.
    static QString tone(std::int64_t ms = 3000) { return QString::fromStdString(facadetest::toneFile(ms)); }

    facadetest::FacadeHarness harness;
    bool started = false;
    directortest::FakeVideoEngine video;
    FakeCanvases canvases;
    directortest::FakeOverlaySource overlays;
    qint64 nowNs = 100 * kSecond;
    std::unique_ptr<show::Show> show;
    std::unique_ptr<ShowLog> log;
};

// A show double for the tests of features' show cores: every posted
// operation is recorded instead of run, and the test emits the show's
// signals itself. Its clock() is the real scheduler; give it the test's
// clock with setClockOverride.
class ShowRecorder final : public show::Show
{
public:
    ShowRecorder()
        : show::Show(show::Show::Deps{})
    {
    }

    void submit(const QList<show::Claim> &claims) override
    {
        submitted.append(claims);
        for (const show::Claim &claim : claims)
            calls.push_back("submit " + text(claim.id));
    }
    void release(const QString &claimId, show::Timing timing, std::optional<int> fadeMs) override
    {
        calls.push_back("release " + text(claimId) + timingText(timing) + fadeText(fadeMs));
    }
    void releaseWinnersOn(const QList<ctl::OutputId> &outputs, const QString &prefix, show::Timing timing) override
    {
        std::string keys;
        for (const ctl::OutputId &o : outputs)
            keys += (keys.empty() ? "" : ",") + o.toKey();
        calls.push_back("releaseWinnersOn [" + keys + "] " + text(prefix) + timingText(timing));
    }
    void pause(const QString &claimId, std::optional<int> fadeMs) override
    {
        calls.push_back("pause " + text(claimId) + fadeText(fadeMs));
    }
    void resume(const QString &claimId) override { calls.push_back("resume " + text(claimId)); }
    void continueFromLoop(const QString &claimId) override { calls.push_back("continue " + text(claimId)); }
    void routeAudio(const QString &claimId, const QList<QString> &busIds) override
    {
        calls.push_back("route " + text(claimId) + " " + listed(busIds));
    }
    void setAudioPaused(const QString &claimId, bool paused, std::optional<int> fadeMs) override
    {
        calls.push_back(std::string(paused ? "audioPause " : "audioResume ") + text(claimId) + fadeText(fadeMs));
    }
    void hideLayers(const QString &owner, const QList<QString> &canvasIds, const show::LayerSet &,
                    show::Timing timing) override
    {
        calls.push_back("hide " + text(owner) + " " + listed(canvasIds) + timingText(timing));
    }
    void returnLayers(const QString &owner, show::Timing timing) override
    {
        calls.push_back("return " + text(owner) + timingText(timing));
    }
    void prepare(const QString &hintKey, const show::SourceSpec &source) override
    {
        calls.push_back("prepare " + text(hintKey) + " " + text(source.id));
    }
    void setOverlaySnapshot(const show::OverlaySnapshot &) override { calls.push_back("snapshot"); }

    std::vector<std::string> calls;
    QList<show::Claim> submitted;

private:
    static std::string timingText(show::Timing timing)
    {
        return timing.now ? " now" : " at " + std::to_string(timing.atNs);
    }
    static std::string fadeText(std::optional<int> fadeMs)
    {
        return fadeMs ? " fade " + std::to_string(*fadeMs) : std::string();
    }
};

} // namespace showtest
