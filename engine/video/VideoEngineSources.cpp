// Preparing file sources, opening them off the show thread, cueing and
// starting them, and the reports that come back from the decode side.
#include "engine/video/VideoEngine.h"

#include "engine/bridge/EngineCues.h"
#include "engine/logging/Log.h"
#include "engine/video/HardwareDecode.h"
#include "engine/video/SourceEntry.h"
#include "engine/video/SourceLocation.h"
#include "engine/videoengine/VideoSourceConfig.h"

#include <QMetaObject>

#include <algorithm>
#include <optional>
#include <utility>

namespace engine {

namespace {

// A start without a time of its own comes this long after its first picture
// is ready, so every renderer has the picture before it is due.
constexpr std::int64_t kStartLeadNs = 100'000'000;

// Where playback of a prepared source begins: its cue-in, unless its cue-out
// comes at or before it.
std::int64_t startPositionOf(const std::vector<timeline::CuePoint> &cues)
{
    std::int64_t in = 0;
    std::optional<std::int64_t> out;
    for (const timeline::CuePoint &cue : cues) {
        if (cue.kind == timeline::CuePoint::kCueIn)
            in = std::max<std::int64_t>(cue.positionNs, 0);
        else if (cue.kind == timeline::CuePoint::kCueOut)
            out = cue.positionNs;
    }
    return out && *out <= in ? 0 : in;
}

bool anySectionLoops(const videoengine::VideoSource &source)
{
    const auto &sections = source.sections().sections();
    return std::any_of(sections.begin(), sections.end(),
                       [](const timeline::Section &section) { return section.kind == timeline::Section::kLoop; });
}

// The media position a cue lands on and how many passes it counts as
// started (0: leave them).
struct CueTarget
{
    std::int64_t positionNs = 0;
    std::int32_t passesStarted = 0;
};

CueTarget cueTargetOf(const videoengine::VideoSource &source, std::int64_t positionNs)
{
    const std::int64_t start = source.playStartNs();
    const std::int64_t passLen = source.passEndNs() - start;
    const std::int32_t passes = source.passes();
    CueTarget target{positionNs, 0};
    if (passLen <= 0)
        return target;
    if (positionNs < start) {
        // Before the playable range: the position stays and the cue is in
        // the first pass, whatever the number of passes.
        target.passesStarted = passes > 1 ? 1 : 0;
        return target;
    }
    const std::int64_t k = (positionNs - start) / passLen;
    if (passes <= 0 || k < passes) {
        target.positionNs = start + (positionNs - start) % passLen;
        target.passesStarted = passes <= 0 ? 0 : static_cast<std::int32_t>(k + 1);
    } else {
        target.positionNs = source.passEndNs() - std::max<std::int64_t>(source.frameDurationNs(), 1);
        target.passesStarted = passes;
    }
    return target;
}

} // namespace

QList<QString> VideoEngine::prepareSource(const QString &sourceId, const QString &uri, const QList<QString> &canvasIds,
                                          videoengine::SourceFit fit, const QList<CueMarker> &cues,
                                          const QList<QString> &busIds, const QString &audioSourceId,
                                          SourcePlayback playback, double rate)
{
    QList<QString> known;
    for (const QString &canvasId : canvasIds) {
        if (m_canvases.count(canvasId))
            known.append(canvasId);
    }
    if (known.isEmpty())
        return {};
    if (hasLiveInput(sourceId)) {
        for (const QString &canvasId : known)
            emit canvasFaultOccurred(canvasId, QStringLiteral("source id is a live input: ") + sourceId);
        return {};
    }
    if (m_sources.count(sourceId))
        teardownSource(sourceId);

    const QByteArray path = pathFromUri(uri);
    if (missingLocalFile(path)) {
        const QString message = QStringLiteral("no such file: ") + QString::fromUtf8(path);
        for (const QString &canvasId : known)
            emit canvasFaultOccurred(canvasId, QStringLiteral("failed to open video source: ") + message);
        emit sourceOpened(sourceId, false, message);
        return {};
    }

    std::unique_ptr<SourceEntry> entry = newEntry(QStringLiteral("VideoSource: ") + sourceId, playback);
    videoengine::VideoSourceConfig config = sourceConfig(*entry, uri, playback, cues, busIds, audioSourceId);
    entry->fresh = true;
    const std::int64_t startPos = startPositionOf(config.cues);
    startOpen(*entry, std::move(config));
    if (m_contentSink) {
        for (const QString &canvasId : known)
            m_contentSink(canvasId, sourceId, fit, entry->sink, rate);
    }
    // An entry a content sink's caller left under this id meanwhile goes.
    const auto previous = m_sources.find(sourceId);
    if (previous != m_sources.end()) {
        releaseEntry(*previous->second);
        std::unique_ptr<SourceEntry> replaced = std::move(previous->second);
        previous->second = std::move(entry);
    } else {
        m_sources.emplace(sourceId, std::move(entry));
    }
    m_preparedFor[sourceId] = known;
    emit sourcePlaybackStarted(sourceId, startPos);
    return known;
}

videoengine::VideoSourceConfig VideoEngine::sourceConfig(SourceEntry &entry, const QString &uri,
                                                         const SourcePlayback &playback,
                                                         const QList<CueMarker> &cues, const QList<QString> &busIds,
                                                         const QString &audioSourceId)
{
    videoengine::VideoSourceConfig config;
    config.path = pathFromUri(uri).toStdString();
    config.durationNs = 0;
    config.cues = toEngineCues(cues);
    config.passes = playback.loopCount;
    config.stillNs = playback.stillNs;
    config.sampleRate = 0;
    config.channels = 2;
    if (!busIds.isEmpty() && !audioSourceId.isEmpty() && m_externalAudioProvider) {
        const ExternalAudioRings audio = m_externalAudioProvider(audioSourceId);
        if (!audio.rings.isEmpty() && audio.sampleRate > 0) {
            config.audioRings.assign(audio.rings.begin(), audio.rings.end());
            config.sampleRate = audio.sampleRate;
            config.channels = audio.channels;
        }
    }
    config.decodeAudioWithoutRings = false;
    config.hardwareDecode = videoHardwareDecodeAllowed();
    const std::uint64_t serial = entry.serial;
    config.onPictureEnding = [link = m_link, serial] {
        link->post([serial](VideoEngine &engine) { engine.onPictureFinal(serial); });
    };
    config.onFirstFrame = [link = m_link, serial, track = entry.track] {
        const std::int64_t generation = track->generation.load(std::memory_order_acquire);
        link->post([serial, generation](VideoEngine &engine) { engine.onFirstFrame(serial, generation, true); });
    };
    return config;
}

void VideoEngine::startOpen(SourceEntry &entry, videoengine::VideoSourceConfig config)
{
    entry.opening = true;
    entry.path = config.path;
    entry.openTicket = std::make_shared<OpenTicket>();
    // The rings are attached once the source is open; until then the source
    // only has to know that sound is wanted.
    entry.audioRings = std::exchange(config.audioRings, {});
    config.decodeAudioWithoutRings = !entry.audioRings.empty();
    auto task = [link = m_link, serial = entry.serial, sink = entry.sink, ticket = entry.openTicket,
                 config = std::move(config)] {
        if (ticket->cancelled.load(std::memory_order_acquire))
            return;
        auto result = std::make_shared<OpenResult>();
        result->sink = sink;
        result->source = std::make_unique<videoengine::VideoSource>();
        if (!result->source->open(config, *sink)) {
            result->error = QString::fromStdString(result->source->lastError());
            if (result->error.isEmpty())
                result->error = QStringLiteral("unknown decode error");
        }
        if (ticket->cancelled.load(std::memory_order_acquire))
            return;
        link->post([serial, result](VideoEngine &engine) { engine.onSourceOpened(serial, result); });
    };
    if (!m_openPool.run(std::move(task))) {
        // No open thread could be started: the open fails at once, as a
        // completion would report it.
        auto result = std::make_shared<OpenResult>();
        result->sink = entry.sink;
        result->source = std::make_unique<videoengine::VideoSource>();
        result->error = QStringLiteral("no thread to open the source on");
        m_link->post([serial = entry.serial, result](VideoEngine &engine) { engine.onSourceOpened(serial, result); });
    }
}

void VideoEngine::onSourceOpened(std::uint64_t serial, const std::shared_ptr<OpenResult> &result)
{
    QString sourceId;
    SourceEntry *entry = entryBySerial(serial, &sourceId);
    if (!entry || !entry->opening)
        return;
    const bool idle = entry == m_idleEntry.get();
    entry->opening = false;
    entry->openTicket.reset();
    const std::vector<rt::SpscRing *> rings = std::exchange(entry->audioRings, {});

    if (result->error.isEmpty()) {
        entry->source = std::move(result->source);
        videoengine::VideoSource &source = *entry->source;
        if (!rings.empty())
            source.attachAudioRings(rings);
        entry->audioDecoderOpen = source.audioDecoderOpen();
        source.setAudioRunning(false, 0, 0);
        m_decodePool.add(&source, entry->path);
        entry->inDecodePool = true;
        m_decodePool.wake();
        if (!entry->awaitingFirstFrame) {
            flushDeferred(*entry, audioNowNs());
        } else {
            // What came before the start runs now; the start and what
            // followed it wait for the first picture.
            const auto before = std::min<std::size_t>(static_cast<std::size_t>(entry->deferredBeforeStart),
                                                      entry->deferred.size());
            std::vector<SourceWork> now(std::make_move_iterator(entry->deferred.begin()),
                                        std::make_move_iterator(entry->deferred.begin() + before));
            entry->deferred.erase(entry->deferred.begin(), entry->deferred.begin() + before);
            entry->deferredBeforeStart = 0;
            for (SourceWork &item : now)
                parkNow(*entry, std::move(item));
        }
        if (!idle)
            emit sourceOpened(sourceId, true, QString());
        return;
    }
    if (idle) {
        entry->lastError = result->error;
        entry->source = std::move(result->source);
        entry->awaitingFirstFrame = false;
        entry->pendingStart.reset();
        entry->deferred.clear();
        entry->deferredBeforeStart = 0;
        faultEveryCanvas(QStringLiteral("failed to open the idle clip: ") + result->error);
        return;
    }
    failOpen(sourceId, result->error);
}

void VideoEngine::failOpen(const QString &sourceId, const QString &error)
{
    const QList<QString> canvases = m_preparedFor.count(sourceId) ? m_preparedFor[sourceId] : QList<QString>{};
    m_preparedFor.erase(sourceId);
    {
        const auto it = m_sources.find(sourceId);
        if (it != m_sources.end()) {
            std::unique_ptr<SourceEntry> gone = std::move(it->second);
            m_sources.erase(it);
        }
    }
    for (const QString &canvasId : canvases) {
        if (m_contentRelease && m_canvases.count(canvasId))
            m_contentRelease(canvasId, sourceId);
    }
    for (const QString &canvasId : canvases) {
        if (m_canvases.count(canvasId))
            deselectSourceOnCanvas(canvasId, sourceId);
    }
    for (const QString &canvasId : canvases)
        emit canvasFaultOccurred(canvasId, QStringLiteral("failed to open video source: ") + error);
    emit sourceOpened(sourceId, false, error);
    emit sourcePlaybackEnded(sourceId);
}

bool VideoEngine::cueSource(const QString &sourceId, qint64 positionNs)
{
    SourceEntry *entry = fileEntry(sourceId);
    if (!entry)
        return false;
    const videoengine::VideoSource *source = entry->source.get();
    // A play that ended (and was kept) can be cued again once it is off
    // every canvas.
    if (!entry->fresh && !entry->standby && !entry->paused && entry->started && !entry->held && source &&
        source->done() && !source->failed() && !sourceSelectedOnAnyCanvas(sourceId))
        entry->standby = true;
    if (!entry->fresh && !entry->standby)
        return false;
    if (!entry->inDecodePool && !entry->opening && source && source->failed()) {
        QMetaObject::invokeMethod(
            this, [this, sourceId] { emit sourceCueFailed(sourceId); }, Qt::QueuedConnection);
        return true;
    }
    cueEntry(*entry, sourceId, positionNs);
    return true;
}

void VideoEngine::cueEntry(SourceEntry &entry, const QString &sourceId, std::int64_t positionNs)
{
    const bool wasStandby = std::exchange(entry.standby, false);
    if (wasStandby) {
        entry.started = false;
        entry.paused = false;
        entry.endReported = false;
        entry.pictureEndingSent = false;
        entry.fresh = true;
    }
    entry.cueTargetNs = positionNs;
    entry.cuePending = true;
    entry.ready = false;
    const std::int64_t generation = ++entry.cueGeneration;
    const bool still = entry.still;
    withSourceParked(entry, [link = m_link, id = sourceId.toStdString(), positionNs, still, wasStandby, generation,
                             serial = entry.serial, track = entry.track](videoengine::VideoSource &s) {
        const auto reportFailure = [&](std::int64_t position) {
            logging::logf(logging::Level::Warning, "videoengine", "cue of %s to %lld ns failed: %s", id.c_str(),
                          static_cast<long long>(position), s.lastError().c_str());
            link->post([serial, generation](VideoEngine &engine) { engine.onFirstFrame(serial, generation, false); });
        };
        const std::int64_t passLen = s.passEndNs() - s.playStartNs();
        const bool shortPass = passLen > 0 && passLen <= s.frameDurationNs();
        if (!still && !s.isStill() && !shortPass) {
            const CueTarget target = cueTargetOf(s, positionNs);
            const bool ok = s.seek(target.positionNs, 0);
            if (wasStandby)
                s.rearm();
            if (ok && target.passesStarted > 0)
                s.setPassesStarted(target.passesStarted);
            track->cuePositionNs = target.positionNs;
            track->generation.store(generation, std::memory_order_seq_cst);
            if (!ok)
                reportFailure(target.positionNs);
            return;
        }
        // A still, or a pass of one picture: nothing to seek within.
        track->cuePositionNs = -1;
        if (wasStandby) {
            const bool ok = s.seek(0, 0);
            s.rearm();
            track->generation.store(generation, std::memory_order_seq_cst);
            if (!ok)
                reportFailure(0);
            return;
        }
        track->generation.store(generation, std::memory_order_seq_cst);
        if (s.firstFrameReady())
            link->post([serial, generation](VideoEngine &engine) { engine.onFirstFrame(serial, generation, true); });
    });
}

void VideoEngine::startSource(SourceEntry &entry, std::int64_t atNs, bool waitForFirstFrame, bool startPaused)
{
    auto startAt = std::make_shared<std::int64_t>(atNs);
    bool ready = false;
    bool decides = entry.opening;
    if (!entry.opening && entry.inDecodePool && entry.source) {
        decides = true;
        ready = entry.cueGeneration == entry.track->generation.load(std::memory_order_acquire) &&
                entry.source->firstFrameReady();
    }
    if (decides && waitForFirstFrame && !ready) {
        entry.pendingStart = startAt;
        entry.awaitingFirstFrame = true;
        entry.deferredBeforeStart = static_cast<std::int64_t>(entry.deferred.size());
    }
    entry.started = true;
    entry.paused = startPaused;
    entry.cuePending = false;
    if (startPaused)
        entry.resumeAtNs = atNs;
    withSourceParked(entry, [link = m_link, startAt, startPaused, still = entry.still, serial = entry.serial,
                             track = entry.track](videoengine::VideoSource &s) {
        const bool wasStarted = s.isStarted();
        s.start(*startAt);
        bool endJustKnown = false;
        if (!wasStarted && s.isStarted()) {
            const std::int64_t passLen = s.passEndNs() - s.playStartNs();
            if (anySectionLoops(s) || s.passes() < 0 || passLen <= 0 || (!still && s.isStill())) {
                track->endNs = 0;
                track->endKnown = false;
            } else {
                const std::int64_t offset =
                    track->cuePositionNs < 0 ? 0
                                             : std::clamp<std::int64_t>(track->cuePositionNs - s.playStartNs(), 0,
                                                                        passLen);
                const std::int64_t remaining = std::max<std::int64_t>(0, s.passes() - s.passesStarted());
                track->endNs = *startAt + passLen - offset + passLen * remaining;
                track->endKnown = true;
                endJustKnown = true;
            }
        }
        if (startPaused) {
            const bool wasPaused = s.isPaused();
            s.pause(*startAt);
            if (!wasPaused && s.isPaused())
                track->pausedAtNs = *startAt;
        } else if (endJustKnown) {
            link->post([serial, endNs = track->endNs](VideoEngine &engine) { engine.onEndKnown(serial, endNs); });
        }
    });
}

void VideoEngine::onFirstFrame(std::uint64_t serial, std::int64_t generation, bool ok)
{
    QString sourceId;
    SourceEntry *entry = entryBySerial(serial, &sourceId);
    if (!entry || generation != entry->cueGeneration)
        return;
    if (entry->awaitingFirstFrame) {
        entry->awaitingFirstFrame = false;
        const std::int64_t deadline = continuousNowNs() + kStartLeadNs;
        if (std::shared_ptr<std::int64_t> pending = std::exchange(entry->pendingStart, nullptr)) {
            const std::int64_t was = *pending;
            *pending = std::max(was, deadline);
            if (entry->resumeAtNs == was)
                entry->resumeAtNs = *pending;
        }
        flushDeferred(*entry, audioNowNs());
    }
    if (entry == m_idleEntry.get())
        return;
    if (ok) {
        entry->ready = true;
        emit sourceReady(sourceId);
    } else {
        entry->cuePending = false;
        emit sourceCueFailed(sourceId);
    }
}

void VideoEngine::onEndKnown(std::uint64_t serial, std::int64_t endNs)
{
    QString sourceId;
    const SourceEntry *entry = entryBySerial(serial, &sourceId);
    if (entry && entry != m_idleEntry.get())
        emit sourceEndKnown(sourceId, endNs);
}

void VideoEngine::onPictureFinal(std::uint64_t serial)
{
    QString sourceId;
    const SourceEntry *entry = entryBySerial(serial, &sourceId);
    if (entry && entry != m_idleEntry.get())
        reportPictureEnding(sourceId);
}

void VideoEngine::reportPictureEnding(const QString &sourceId)
{
    SourceEntry *entry = fileEntry(sourceId);
    if (!entry || !entry->source || entry->pictureEndingSent)
        return;
    entry->pictureEndingSent = true;
    emit sourcePictureEnding(sourceId, entry->source->pictureEndsAtNs());
}

} // namespace engine
