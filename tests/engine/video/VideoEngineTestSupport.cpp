#include "tests/engine/video/VideoEngineTestSupport.h"

#include "tests/engine/videoengine/support/VideoMedia.h"

#include <QTest>
#include <QUrl>

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <fstream>
#include <iterator>

namespace videoenginetest {

namespace {

std::uint64_t bigEndian(const std::vector<char> &bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// A copy of an MP4 file whose media payload, from `fromShare` of it to its
// end, is overwritten: the header still opens, the packets there are junk.
bool damagedCopy(const std::string &from, const std::string &to, double fromShare)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = bigEndian(bytes, at, 4);
        std::size_t header = 8;
        if (size == 1) {
            size = bigEndian(bytes, at + 8, 8);
            header = 16;
        }
        if (size < header || at + size > bytes.size())
            return false;
        if (std::string(bytes.data() + at + 4, 4) == "mdat") {
            const std::size_t begin = at + header;
            const std::size_t first = begin + static_cast<std::size_t>(static_cast<double>(size - header) * fromShare);
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + size), static_cast<char>(0xff));
            std::ofstream out(to, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return static_cast<bool>(out);
        }
        at += size;
    }
    return false;
}

} // namespace

Media &Media::get()
{
    static Media media;
    return media;
}

Media::Media()
{
    // One decoding thread per decoder, as in the source tests: the threads
    // under test are the engine's.
    av_cpu_force_count(1);
    clip10 = folder.file("ten-seconds.mp4");
    clip1 = folder.file("one-second.mp4");
    idle = folder.file("idle.mp4");
    still = folder.file("still.png");
    broken = folder.file("broken.mp4");
    breaksLater = folder.file("breaks-later.mp4");
    const std::string silent = folder.file("silent.mp4");

    videomedia::ClipSpec ten;
    videomedia::ClipSpec one;
    one.durationMs = 1'000;
    one.audio = false;
    one.flashAtMs = -1;
    videomedia::ClipSpec two = one;
    two.durationMs = 2'000;
    videomedia::ClipSpec quiet = one;
    quiet.durationMs = 10'000;
    const bool made = videomedia::writeClip(clip10, ten, &error) && videomedia::writeClip(clip1, one, &error) &&
                      videomedia::writeClip(idle, two, &error) && videomedia::writePng(still, 64, 48, &error) &&
                      videomedia::writeClip(silent, quiet, &error) && damagedCopy(silent, broken, 0.0) &&
                      damagedCopy(silent, breaksLater, 0.3);
    if (!made && error.empty())
        error = "media could not be written";
}

SignalLog::SignalLog(engine::VideoEngine &engine)
{
    using engine::VideoEngine;
    const auto add = [this](std::string line) { lines.push_back(std::move(line)); };
    QObject::connect(&engine, &VideoEngine::canvasFaultOccurred, &m_context,
                     [add](const QString &canvas, const QString &message) {
                         add("fault " + text(canvas) + ": " + text(message));
                     });
    QObject::connect(&engine, &VideoEngine::canvasStateChanged, &m_context,
                     [add](const QString &canvas, engine::PipelineState state) {
                         add("state " + text(canvas) + (state == engine::PipelineState::Idle ? " Idle" : " Content"));
                     });
    QObject::connect(&engine, &VideoEngine::sourcePlaybackStarted, &m_context, [add](const QString &id, qint64 ns) {
        add("started " + text(id) + " " + std::to_string(ns));
    });
    QObject::connect(&engine, &VideoEngine::sourcePlaybackRestarted, &m_context, [add](const QString &id, qint64 ns) {
        add("restarted " + text(id) + " " + std::to_string(ns));
    });
    QObject::connect(&engine, &VideoEngine::sourcePlaybackEnded, &m_context,
                     [add](const QString &id) { add("ended " + text(id)); });
    QObject::connect(&engine, &VideoEngine::sourceOpened, &m_context,
                     [add](const QString &id, bool ok, const QString &error) {
                         add("opened " + text(id) + (ok ? " ok" : " failed: " + text(error)));
                     });
    QObject::connect(&engine, &VideoEngine::sourceReady, &m_context,
                     [add](const QString &id) { add("ready " + text(id)); });
    QObject::connect(&engine, &VideoEngine::sourceCueFailed, &m_context,
                     [add](const QString &id) { add("cue failed " + text(id)); });
    QObject::connect(&engine, &VideoEngine::sourcePictureEnding, &m_context,
                     [add](const QString &id, qint64) { add("picture ending " + text(id)); });
    QObject::connect(&engine, &VideoEngine::liveInputAdded, &m_context,
                     [add](const QString &id) { add("live added " + text(id)); });
    QObject::connect(&engine, &VideoEngine::liveInputRemoved, &m_context,
                     [add](const QString &id) { add("live removed " + text(id)); });
    QObject::connect(&engine, &VideoEngine::liveInputStateChanged, &m_context,
                     [add](const QString &id, engine::LiveInputState state, const QString &detail) {
                         static const char *const names[] = {"Connecting", "Live", "Stalled", "Lost"};
                         add("live state " + text(id) + " " + names[static_cast<int>(state) & 3] + " " +
                             text(detail));
                     });
    QObject::connect(&engine, &VideoEngine::sourceEndKnown, &m_context, [this, add](const QString &id, qint64 ns) {
        endKnown[text(id)].push_back(ns);
        add("end known " + text(id));
    });
}

std::vector<std::string> SignalLog::only(const std::string &prefix) const
{
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    }
    return out;
}

bool SignalLog::has(const std::string &line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void RecordingSinks::attach(const QString &canvasId, const QString &sourceId, videoengine::SourceFit fit,
                            const std::shared_ptr<videoengine::FanoutSink> &sink, double rate)
{
    calls.push_back("attach " + text(canvasId) + " " + text(sourceId) + " fit " +
                    std::to_string(static_cast<int>(fit)) + " rate " + std::to_string(static_cast<int>(rate)));
    Shown &shown = m_shown[{text(canvasId), text(sourceId)}];
    shown.sink = sink;
    shown.consumer = std::make_unique<videotest::TakingConsumer>();
    sink->addSink(shown.consumer->queue());
}

void RecordingSinks::release(const QString &canvasId, const QString &sourceId)
{
    calls.push_back("release " + text(canvasId) + " " + text(sourceId));
}

void RecordingSinks::tick(std::int64_t nowNs)
{
    for (auto &[key, shown] : m_shown)
        shown.consumer->tick(nowNs);
}

const std::vector<videotest::TakingConsumer::Shown> &RecordingSinks::shown(const std::string &canvasId,
                                                                           const std::string &sourceId) const
{
    static const std::vector<videotest::TakingConsumer::Shown> none;
    const auto it = m_shown.find({canvasId, sourceId});
    return it == m_shown.end() ? none : it->second.consumer->shown();
}

std::shared_ptr<videoengine::FanoutSink> RecordingSinks::sinkOf(const std::string &canvasId,
                                                                const std::string &sourceId) const
{
    const auto it = m_shown.find({canvasId, sourceId});
    return it == m_shown.end() ? nullptr : it->second.sink;
}

Rig::Rig(bool withClock)
{
    engine = std::make_unique<engine::VideoEngine>(withClock ? &clock.service() : nullptr);
    log = std::make_unique<SignalLog>(*engine);
    engine->setCanvasContentSink(
        [this](const QString &canvasId, const QString &sourceId, videoengine::SourceFit fit,
               const std::shared_ptr<videoengine::FanoutSink> &sink, double rate) {
            sinks.attach(canvasId, sourceId, fit, sink, rate);
        },
        [this](const QString &canvasId, const QString &sourceId) { sinks.release(canvasId, sourceId); });
}

Rig::~Rig()
{
    log.reset();
    engine.reset();
}

bool Rig::waitFor(const std::function<bool()> &done)
{
    for (int i = 0; i < 4000 && !done(); ++i) {
        sinks.tick(now());
        QTest::qWait(2);
    }
    return done();
}

void Rig::play(std::int64_t ms)
{
    for (std::int64_t played = 0; played < ms; played += 20) {
        clock.advanceMs(20);
        sinks.tick(now());
        QTest::qWait(1);
    }
}

bool Rig::playUntil(const std::function<bool()> &done, std::int64_t maxMs)
{
    for (std::int64_t played = 0; played < maxMs && !done(); played += 20) {
        clock.advanceMs(20);
        sinks.tick(now());
        // The decoders get the real time they need to keep up.
        QTest::qWait(2);
    }
    return done();
}

void Rig::addCanvas(const QString &id, QSize resolution)
{
    engine->addCanvas({id, resolution});
}

QList<QString> Rig::prepare(const QString &id, const std::string &path, const QList<QString> &canvases,
                            engine::SourcePlayback playback, const QList<engine::CueMarker> &cues)
{
    return engine->prepareSource(id, QString::fromStdString(path), canvases, videoengine::SourceFit::Center, cues, {},
                                 {}, playback, 0.0);
}

} // namespace videoenginetest
