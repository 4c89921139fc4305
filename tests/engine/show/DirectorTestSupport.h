#pragma once

#include "engine/bridge/AudioBridgeOutput.h"
#include "engine/show/OverlaySource.h"
#include "engine/show/SourceDirector.h"
#include "engine/video/VideoEngine.h"
#include "tests/engine/bridge/FacadeTestSupport.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace show {

// What a director test must see of the director's tables.
class SourceDirectorTestAccess
{
public:
    static QSet<QString> outgoing(const SourceDirector &d, const QString &outputKey)
    {
        return d.m_outgoing.value(outputKey);
    }
    static QSet<QString> shown(const SourceDirector &d, const QString &outputKey) { return d.m_shown.value(outputKey); }
    static std::optional<std::pair<qint64, qint64>> pendingSpan(const SourceDirector &d, const QString &outputKey)
    {
        const auto it = d.m_pendingSpans.constFind(outputKey);
        return it == d.m_pendingSpans.cend() ? std::nullopt : std::optional(*it);
    }
    static std::optional<qint64> audioHeld(const SourceDirector &d, const QString &content)
    {
        const auto it = d.m_audioHeld.constFind(content);
        return it == d.m_audioHeld.cend() ? std::nullopt : std::optional(*it);
    }
    static bool yieldPending(const SourceDirector &d, const QString &content)
    {
        return d.m_pendingYields.contains(content);
    }
    static std::optional<int> yieldFade(const SourceDirector &d, const QString &content)
    {
        const auto it = d.m_yieldFades.constFind(content);
        return it == d.m_yieldFades.cend() ? std::nullopt : std::optional(*it);
    }
    static const SourceDirector::Source *source(const SourceDirector &d, const QString &key)
    {
        const auto it = d.m_sources.constFind(key);
        return it == d.m_sources.cend() ? nullptr : &*it;
    }
    static const SourceDirector::Branch *branch(const SourceDirector &d, const QString &id)
    {
        const auto it = d.m_branches.constFind(id);
        return it == d.m_branches.cend() ? nullptr : &*it;
    }
};

} // namespace show

namespace directortest {

inline std::string text(const QString &value)
{
    return value.toStdString();
}

inline std::string listed(const QList<QString> &items)
{
    return "[" + text(QStringList(items).join(QLatin1Char(','))) + "]";
}

// Lines that start with `prefix`, in order.
inline std::vector<std::string> only(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    }
    return out;
}

// A video engine that records every call as a line and answers as told.
class FakeVideoEngine final : public engine::VideoEngine
{
public:
    std::optional<engine::PassSpan> sourcePassSpan(const QString &id) const override
    {
        const auto span = passSpans.find(id);
        return span == passSpans.end() ? std::nullopt : std::optional<engine::PassSpan>(span->second);
    }

    QList<QString> prepareSource(const QString &id, const QString &location, const QList<QString> &canvasIds,
                                 videoengine::SourceFit, const QList<engine::CueMarker> &,
                                 const QList<QString> &busIds, const QString &audioId, engine::SourcePlayback,
                                 double) override
    {
        calls.push_back("prepare " + text(id) + " " + text(location) + " " + listed(canvasIds) + " buses " +
                        listed(busIds) + " audio " + text(audioId));
        QList<QString> known;
        for (const QString &canvas : canvasIds) {
            if (knownCanvases.contains(canvas))
                known.append(canvas);
        }
        return known;
    }
    bool cueSource(const QString &id, qint64 positionNs) override
    {
        calls.push_back("cue " + text(id) + " " + std::to_string(positionNs));
        return acceptCue;
    }
    void setCanvasCurrentSources(const QString &canvasId, const QList<QString> &ids,
                                 const engine::SelectionOptions &options) override
    {
        calls.push_back("select " + text(canvasId) + " " + listed(ids));
        selections.push_back(options);
    }
    void releaseHeldSource(const QString &id) override { calls.push_back("release " + text(id)); }
    void teardownSource(const QString &id) override { calls.push_back("teardown " + text(id)); }
    void holdAudioUntil(const QString &id, qint64 untilNs) override
    {
        calls.push_back("hold " + text(id) + " until " + std::to_string(untilNs));
    }
    void pauseSources(const QList<QString> &ids) override { calls.push_back("pause " + listed(ids)); }
    void resumeSources(const QList<QString> &ids) override { calls.push_back("resume " + listed(ids)); }
    bool attachLiveAudio(const QString &liveInputId, const QString &audioSourceId) override
    {
        calls.push_back("attach " + text(liveInputId) + " " + text(audioSourceId));
        return acceptAttach;
    }
    void detachLiveAudio(const QString &liveInputId, const QString &audioSourceId) override
    {
        calls.push_back("detach " + text(liveInputId) + " " + text(audioSourceId));
    }

    std::vector<std::string> only(const std::string &prefix) const { return directortest::only(calls, prefix); }

    QSet<QString> knownCanvases{QStringLiteral("a"), QStringLiteral("b")};
    bool acceptCue = true;
    bool acceptAttach = true;
    std::map<QString, engine::PassSpan> passSpans;
    std::vector<std::string> calls;
    std::vector<engine::SelectionOptions> selections;
};

// The canvas side: records switches and, when told, confirms them at once.
class FakeVideoOutput final : public ctl::VideoOutput
{
public:
    void transitionOutput(const ctl::OutputId &output, const std::string &content,
                          const ctl::Transition &transition) override
    {
        calls.push_back("switch " + output.toKey() + " " + content);
        if (confirmAtOnce && listener())
            listener()->outputSwitchedAs(output, content, transition.audioAtNs, transition.tag);
    }
    void transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition) override
    {
        calls.push_back("idle " + output.toKey() + (transition.retire ? " retire" : ""));
    }
    std::int64_t nextPresentNs(const ctl::OutputId &, std::int64_t atNs) const override { return atNs + 5; }
    std::int64_t tickPeriodNs(const ctl::OutputId &) const override { return 20'000'000; }

    bool confirmAtOnce = false;
    std::vector<std::string> calls;
};

// The switch ledger's side of the confirmations.
class RecordingLedger final : public ctl::VideoOutput::Listener
{
public:
    void outputSwitched(const ctl::OutputId &output, const std::string &content, std::int64_t atNs) override
    {
        outputSwitchedAs(output, content, atNs, 0);
    }
    void outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                          std::uint64_t tag) override
    {
        lines.push_back("switched " + output.toKey() + " " + content + " at " + std::to_string(atNs) + " tag " +
                        std::to_string(tag));
    }
    void contentReleased(const ctl::OutputId &output, const std::string &content) override
    {
        lines.push_back("released " + output.toKey() + " " + content);
    }
    std::vector<std::string> lines;
};

// An overlay source whose answers the test (or a thread of its own) gives.
class FakeOverlaySource final : public show::OverlaySource
{
public:
    void setListener(Listener listener) override
    {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
    }
    void open(const QString &overlayId, const QString &second, const QList<ctl::OutputId> &outputs) override
    {
        std::string keys;
        for (const ctl::OutputId &output : outputs)
            keys += (keys.empty() ? "" : ",") + output.toKey();
        calls.push_back("open " + text(overlayId) + " " + text(second) + " [" + keys + "]");
    }
    void close(const QString &overlayId) override { calls.push_back("close " + text(overlayId)); }
    void setSnapshot(const show::OverlaySnapshot &) override {}
    void setClocks(const QHash<QString, show::OverlayClock> &handed) override { clocks.push_back(handed); }

    // The callbacks as the source's thread calls them: on a copy of the
    // listener taken under the lock.
    Listener listener() const
    {
        std::lock_guard lock(m_mutex);
        return m_listener;
    }
    void ready(const QString &id) const
    {
        if (const Listener l = listener(); l.ready)
            l.ready(id);
    }
    void failed(const QString &id, const QString &message) const
    {
        if (const Listener l = listener(); l.failed)
            l.failed(id, message);
    }

    std::vector<std::string> calls;
    // Every hand-over of the resolved clocks, in order.
    std::vector<QHash<QString, show::OverlayClock>> clocks;

private:
    mutable std::mutex m_mutex;
    Listener m_listener;
};

// The show's hooks with a clock the test sets and a schedule it fires.
struct HookLog
{
    show::SourceDirector::Hooks hooks()
    {
        show::SourceDirector::Hooks h;
        h.nowNs = [this] { return nowNs; };
        h.scheduleAt = [this](qint64 atNs, std::function<void()> fn) {
            const quint64 id = nextId++;
            scheduled.emplace(id, std::make_pair(atNs, std::move(fn)));
            return id;
        };
        h.cancelScheduled = [this](quint64 id) {
            cancelled.push_back(id);
            scheduled.erase(id);
        };
        h.reportReady = [this](const QString &key) { lines.push_back("ready " + text(key)); };
        h.reportFailed = [this](const QString &key, const QString &message) {
            lines.push_back("failed " + text(key) + ": " + text(message));
        };
        h.reportAudioFailed = [this](const QHash<QString, QString> &claims, const QString &message) {
            QList<QString> pairs;
            for (auto it = claims.cbegin(); it != claims.cend(); ++it)
                pairs.append(it.key() + QLatin1Char('=') + it.value());
            std::sort(pairs.begin(), pairs.end());
            lines.push_back("audio failed " + listed(pairs) + ": " + text(message));
        };
        h.reportChanged = [this] { ++changed; };
        return h;
    }

    // Runs the one scheduled callback, as the scheduler would at its time.
    void fire(quint64 id)
    {
        const auto it = scheduled.find(id);
        if (it == scheduled.end())
            return;
        std::function<void()> fn = std::move(it->second.second);
        scheduled.erase(it);
        fn();
    }

    std::vector<std::string> only(const std::string &prefix) const { return directortest::only(lines, prefix); }

    qint64 nowNs = 0;
    quint64 nextId = 1;
    std::map<quint64, std::pair<qint64, std::function<void()>>> scheduled;
    std::vector<quint64> cancelled;
    std::vector<std::string> lines;
    int changed = 0;
};

// The warnings of the default category while it lives.
class DefaultWarnings
{
public:
    DefaultWarnings()
    {
        std::lock_guard lock(s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&DefaultWarnings::handle);
    }
    ~DefaultWarnings()
    {
        std::lock_guard lock(s_mutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(s_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        std::lock_guard lock(s_mutex);
        if (s_current && type == QtWarningMsg && context.category && std::string(context.category) == "default")
            s_current->m_lines.push_back(message.toStdString());
    }
    static inline std::mutex s_mutex;
    static inline DefaultWarnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<std::string> m_lines;
};

// Buses "main" and "aux" on the one captured device.
inline engine::RoutingConfig mainAndAux()
{
    engine::RoutingConfig routing;
    routing.buses = {{QStringLiteral("main")}, {QStringLiteral("aux")}};
    engine::OutputDeviceConfig device;
    device.id = QStringLiteral("jack:out");
    device.pairBuses.insert(0, {QStringLiteral("main"), QStringLiteral("aux")});
    routing.devices = {device};
    return routing;
}

inline show::SourceSpec audioSpec(const QString &id, const QString &location, QList<QString> buses = {"main"})
{
    show::SourceSpec spec;
    spec.id = id;
    spec.kind = show::SourceSpec::Audio;
    spec.location = location;
    spec.audioBusIds = std::move(buses);
    return spec;
}

inline show::SourceSpec mediaSpec(const QString &id, QList<QString> canvases = {"a"}, QList<QString> buses = {})
{
    show::SourceSpec spec;
    spec.id = id;
    spec.kind = show::SourceSpec::Media;
    spec.location = QStringLiteral("/media/") + id + QStringLiteral(".mp4");
    spec.canvasIds = std::move(canvases);
    spec.audioBusIds = std::move(buses);
    return spec;
}

inline show::SourceSpec liveSpec(const QString &id, const QString &input, QList<QString> buses, double gainDb = 0.0)
{
    show::SourceSpec spec;
    spec.id = id;
    spec.kind = show::SourceSpec::LiveInput;
    spec.location = input;
    spec.audioBusIds = std::move(buses);
    spec.gainDb = gainDb;
    return spec;
}

inline show::SourceSpec overlaySpec(const QString &id, const QString &overlayId)
{
    show::SourceSpec spec;
    spec.id = id;
    spec.kind = show::SourceSpec::Overlay;
    spec.location = overlayId;
    return spec;
}

inline ctl::OutputId out(const char *key)
{
    return ctl::OutputId::fromKey(key);
}

inline ctl::Transition at(qint64 atNs, int fadeMs = 0)
{
    ctl::Transition transition;
    transition.audioAtNs = atNs;
    transition.audioFadeMs = fadeMs;
    return transition;
}

// Which engine pointers a director gets.
struct Engines
{
    bool video = true;
    bool audio = true;
    bool videoOutput = true;
    bool overlay = true;
};

// A director over the real audio facade (started, buses "main" and "aux")
// and fakes for the rest. The director goes first, the facade last.
class DirectorFixture
{
public:
    explicit DirectorFixture(Engines engines = {})
        : harness(mainAndAux())
        , audioOutput(harness.bridge.get())
    {
        started = harness.bridge->start();
        make(engines);
    }
    ~DirectorFixture() { director.reset(); }

    void make(Engines engines)
    {
        director.reset();
        director = std::make_unique<show::SourceDirector>(
            engines.video ? &video : nullptr, engines.audio ? harness.bridge.get() : nullptr,
            engines.videoOutput ? &videoOutput : nullptr, engines.audio ? &audioOutput : nullptr,
            engines.overlay ? &overlay : nullptr, log.hooks());
        director->setListener(&ledger);
    }

    engine::AudioBridge &bridge() { return *harness.bridge; }
    show::SourceDirector &d() { return *director; }

    facadetest::FacadeHarness harness;
    bool started = false;
    engine::AudioBridgeOutput audioOutput;
    FakeVideoEngine video;
    FakeVideoOutput videoOutput;
    FakeOverlaySource overlay;
    RecordingLedger ledger;
    HookLog log;
    std::unique_ptr<show::SourceDirector> director;
};

} // namespace directortest
