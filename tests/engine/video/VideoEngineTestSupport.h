#pragma once

#include "engine/video/SourceEntry.h"
#include "engine/video/VideoEngine.h"
#include "engine/videoengine/FanoutSink.h"
#include "tests/engine/codec/support/MediaFixtures.h"
#include "tests/engine/videoengine/support/PlayRig.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// What an engine test must see behind the facade: the show thread's records
// (never a decoding source itself) and the release timers.
class VideoEngineTestAccess
{
public:
    static const SourceEntry *entry(const VideoEngine &engine, const QString &id) { return engine.fileEntry(id); }
    static const SourceEntry *idleEntry(const VideoEngine &engine) { return engine.m_idleEntry.get(); }
    // The 50 ms poll, run now.
    static void poll(VideoEngine &engine) { engine.onPoll(); }
    // The poll runs only when the test runs it.
    static void stopPolling(VideoEngine &engine) { engine.m_pollTimer->stop(); }
    static bool idleHeld(const VideoEngine &engine, const QString &canvasId)
    {
        return engine.m_idleHeldCanvases.contains(canvasId);
    }
    static int holdTimers(VideoEngine &engine)
    {
        return static_cast<int>(engine.findChildren<QTimer *>(QStringLiteral("holdRelease")).size());
    }
    // Lets every pending release timer fire at the next turn of the loop,
    // whatever the time it waits for: the release checks the media clock
    // itself.
    static void fireHoldTimers(VideoEngine &engine)
    {
        for (QTimer *timer : engine.findChildren<QTimer *>(QStringLiteral("holdRelease")))
            timer->start(0);
    }
};

} // namespace engine

namespace videoenginetest {

using videotest::kMs;
constexpr std::int64_t kSecond = 1000 * kMs;

inline std::string text(const QString &value)
{
    return value.toStdString();
}

// The media of the engine tests, written once per executable.
struct Media
{
    static Media &get();

    std::string clip10;  // 10 s, 25 fps, H.264 + AAC, flash and beep at 2 s
    std::string clip1;   // 1 s, 25 fps, H.264, no sound
    std::string idle;    // 2 s, 25 fps, H.264, no sound
    std::string still;   // PNG
    std::string broken;  // opens, but no packet of its pictures decodes
    std::string breaksLater; // 10 s without sound; its pictures stop decoding after about 3 s
    std::string error;

private:
    Media();
    fixtures::TempFolder folder;
};

// Every signal of the engine, in order, one line each.
class SignalLog
{
public:
    explicit SignalLog(engine::VideoEngine &engine);

    std::vector<std::string> only(const std::string &prefix) const;
    bool has(const std::string &line) const;
    void clear() { lines.clear(); }

    std::vector<std::string> lines;
    std::map<std::string, std::vector<std::int64_t>> endKnown;

private:
    QObject m_context;
};

// The canvas side: records what is handed over and taken back, and shows
// every handed-over sink through a renderer-like consumer.
class RecordingSinks
{
public:
    void attach(const QString &canvasId, const QString &sourceId, videoengine::SourceFit fit,
                const std::shared_ptr<videoengine::FanoutSink> &sink, double rate);
    void release(const QString &canvasId, const QString &sourceId);
    void tick(std::int64_t nowNs);

    // What the consumer of (canvas, source) has shown, newest last.
    const std::vector<videotest::TakingConsumer::Shown> &shown(const std::string &canvasId,
                                                               const std::string &sourceId) const;
    std::shared_ptr<videoengine::FanoutSink> sinkOf(const std::string &canvasId, const std::string &sourceId) const;

    std::vector<std::string> calls;

private:
    struct Shown
    {
        std::shared_ptr<videoengine::FanoutSink> sink;
        std::unique_ptr<videotest::TakingConsumer> consumer;
    };
    std::map<std::pair<std::string, std::string>, Shown> m_shown;
};

// An engine on a clock the test steps, its signals logged and its canvases
// recorded. The idle clip is the test's own unless a test changes
// ENGINE_IDLE_VIDEO_URI before making the rig.
class Rig
{
public:
    // Without `withClock` the engine reads every time as 0; the test's
    // clock then only paces the renderers.
    explicit Rig(bool withClock = true);
    ~Rig();

    // Lets the engine's reports arrive and the decoders work, without
    // moving the clock, until `done` holds (bounded).
    bool waitFor(const std::function<bool()> &done);
    // Moves the clock in steps of 20 ms, showing what is due, for `ms`.
    void play(std::int64_t ms);
    // Plays in 20 ms steps until `done` holds (at most `maxMs`).
    bool playUntil(const std::function<bool()> &done, std::int64_t maxMs = 30'000);
    std::int64_t now() const { return clock.service().mediaNowContinuousNs(); }

    void addCanvas(const QString &id, QSize resolution = {1920, 1080});
    QList<QString> prepare(const QString &id, const std::string &path, const QList<QString> &canvases,
                           engine::SourcePlayback playback = {}, const QList<engine::CueMarker> &cues = {});
    const engine::SourceEntry *entry(const QString &id) const
    {
        return engine::VideoEngineTestAccess::entry(*engine, id);
    }

    mutable videotest::SteppedClock clock;
    RecordingSinks sinks;
    std::unique_ptr<engine::VideoEngine> engine;
    std::unique_ptr<SignalLog> log;
};

} // namespace videoenginetest
