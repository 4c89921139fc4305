#include "engine/video/VideoEngine.h"

#include "engine/clk/ClockService.h"
#include "engine/video/LiveInputEntry.h"
#include "engine/video/SourceEntry.h"

#include <QMetaObject>

#include <algorithm>
#include <deque>
#include <utility>

namespace engine {

namespace {

constexpr std::int32_t kDecodeThreads = 3;
constexpr std::int32_t kOpenThreads = 4;
constexpr int kPollIntervalMs = 50;

QString decoderLabel(const videoengine::VideoSource *source)
{
    if (!source)
        return {};
    QString label = QString::fromStdString(source->videoDecoderName());
    if (source->hardwarePictures() && !source->hardwareAcceleratorName().empty())
        label += QStringLiteral(" (%1)").arg(QString::fromStdString(source->hardwareAcceleratorName()));
    return label;
}

} // namespace

void EngineLink::post(std::function<void(VideoEngine &)> report)
{
    std::lock_guard lock(mutex);
    if (!engine)
        return;
    reports.push_back(std::move(report));
    if (wakePending)
        return;
    wakePending = true;
    // The wake carries nothing: the reports cross under our own lock, which
    // a thread sanitizer sees, not through Qt's.
    QMetaObject::invokeMethod(engine, "drainReports", Qt::QueuedConnection);
}

VideoEngine::VideoEngine(const clk::ClockService *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_link(std::make_shared<EngineLink>())
    , m_decodePool(kDecodeThreads)
    , m_openPool(kOpenThreads, "hvx-open")
    , m_pollTimer(new QTimer(this))
{
    m_link->engine = this;
    qRegisterMetaType<engine::PipelineState>("engine::PipelineState");
    qRegisterMetaType<engine::LiveInputState>("engine::LiveInputState");
    m_decodePool.start();
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &VideoEngine::onPoll);
    m_pollTimer->start();
}

VideoEngine::~VideoEngine()
{
    m_pollTimer->stop();
    std::deque<std::function<void(VideoEngine &)>> unread;
    {
        std::lock_guard lock(m_link->mutex);
        m_link->engine = nullptr;
        unread.swap(m_link->reports);
    }
    unread.clear();
    // Opens still running finish on their own; their results are dropped.
    for (const auto &[id, entry] : m_sources) {
        if (entry->openTicket)
            entry->openTicket->cancelled.store(true, std::memory_order_release);
    }
    if (m_idleEntry && m_idleEntry->openTicket)
        m_idleEntry->openTicket->cancelled.store(true, std::memory_order_release);
    m_openPool.stop();
    // Each source stops its producer's thread before it goes.
    m_liveInputs.clear();
    m_decodePool.stop();
    for (auto &[id, entry] : m_sources)
        releaseEntry(*entry);
    if (m_idleEntry)
        releaseEntry(*m_idleEntry);
    m_sources.clear();
    m_idleEntry.reset();
    m_canvases.clear();
    m_selection.clear();
    m_preparedFor.clear();
}

void VideoEngine::drainReports()
{
    std::deque<std::function<void(VideoEngine &)>> reports;
    {
        std::lock_guard lock(m_link->mutex);
        reports.swap(m_link->reports);
        m_link->wakePending = false;
    }
    for (std::function<void(VideoEngine &)> &report : reports)
        report(*this);
}

void VideoEngine::setCanvasContentSink(ContentSink attach, ContentRelease release)
{
    m_contentSink = std::move(attach);
    m_contentRelease = std::move(release);
}

void VideoEngine::setExternalAudioProvider(ExternalAudioProvider provider)
{
    m_externalAudioProvider = std::move(provider);
}

QString VideoEngine::idleContentSourceId(const QString &canvasId)
{
    return QStringLiteral("idle:") + canvasId;
}

// --- canvases ----------------------------------------------------------------

void VideoEngine::addCanvas(const CanvasConfig &config)
{
    const QString &canvasId = config.id;
    if (m_canvases.count(canvasId))
        return;
    ensureIdleSource();
    if (!m_idleEntry->lastError.isEmpty())
        emit canvasFaultOccurred(canvasId, QStringLiteral("failed to open the idle clip: ") + m_idleEntry->lastError);
    if (m_contentSink)
        m_contentSink(canvasId, idleContentSourceId(canvasId), videoengine::SourceFit::Center, m_idleEntry->sink, 0.0);
    m_selection.try_emplace(canvasId, QList<QString>{kIdleBranch});
    m_canvases[canvasId] = config.resolution;
    for (const QString &inputId : liveInputsListing(canvasId))
        announceLiveBranch(canvasId, inputId);
    refreshIdleDecoding();
}

void VideoEngine::removeCanvas(const QString &canvasId)
{
    detachCanvas(canvasId);
    retractPreparedBranches(canvasId);
    for (const QString &inputId : liveInputsListing(canvasId)) {
        if (m_contentRelease && m_canvases.count(canvasId))
            m_contentRelease(canvasId, inputId);
    }
    if (m_contentRelease && m_canvases.count(canvasId))
        m_contentRelease(canvasId, idleContentSourceId(canvasId));
    m_canvases.erase(canvasId);
    m_selection.erase(canvasId);
    m_idleHeldCanvases.remove(canvasId);
    if (!m_canvases.empty()) {
        refreshIdleDecoding();
        return;
    }
    if (m_idleEntry) {
        releaseEntry(*m_idleEntry);
        m_idleEntry.reset();
    }
}

void VideoEngine::setCanvasResolution(const QString &canvasId, QSize resolution)
{
    const auto it = m_canvases.find(canvasId);
    if (it != m_canvases.end())
        it->second = resolution;
}

QSize VideoEngine::canvasResolution(const QString &canvasId) const
{
    const auto it = m_canvases.find(canvasId);
    return it == m_canvases.end() ? QSize(-1, -1) : it->second;
}

int VideoEngine::canvasCount() const
{
    return static_cast<int>(m_canvases.size());
}

bool VideoEngine::hasCanvas(const QString &canvasId) const
{
    return m_canvases.count(canvasId) > 0;
}

QList<QString> VideoEngine::selectedSources(const QString &canvasId) const
{
    const auto it = m_selection.find(canvasId);
    return it == m_selection.end() ? QList<QString>{} : it->second;
}

QList<QString> VideoEngine::selectedContentSources(const QString &canvasId) const
{
    QList<QString> content = selectedSources(canvasId);
    content.removeAll(kIdleBranch);
    return content;
}

QString VideoEngine::currentSource(const QString &canvasId) const
{
    const QList<QString> selected = selectedSources(canvasId);
    return selected.size() == 1 ? selected.front() : QString();
}

std::int64_t VideoEngine::audioNowNs() const
{
    return m_clock ? m_clock->mediaNowNs() : 0;
}

std::int64_t VideoEngine::continuousNowNs() const
{
    return m_clock ? m_clock->mediaNowContinuousNs() : 0;
}

void VideoEngine::detachCanvas(const QString &canvasId)
{
    if (!m_canvases.count(canvasId))
        return;
    const QList<QString> content = selectedContentSources(canvasId);
    if (content.isEmpty())
        return;
    // Live inputs are the live side's to take back.
    if (m_contentRelease) {
        for (const QString &id : content) {
            if (!hasLiveInput(id))
                m_contentRelease(canvasId, id);
        }
    }
    setCanvasCurrentSource(canvasId, kIdleBranch, SelectionOptions{});
    for (const QString &id : content) {
        const auto it = m_preparedFor.find(id);
        if (it == m_preparedFor.end())
            continue;
        it->second.removeAll(canvasId);
        if (it->second.isEmpty()) {
            emitPlaybackEnded(id);
            m_preparedFor.erase(id);
            dropSource(id);
        }
    }
}

void VideoEngine::retractPreparedBranches(const QString &canvasId)
{
    QList<QString> ids;
    for (const auto &[id, canvases] : m_preparedFor) {
        if (canvases.contains(canvasId))
            ids.append(id);
    }
    for (const QString &id : ids) {
        if (m_contentRelease)
            m_contentRelease(canvasId, id);
        const auto it = m_preparedFor.find(id);
        if (it == m_preparedFor.end())
            continue;
        it->second.removeAll(canvasId);
        if (it->second.isEmpty()) {
            emitPlaybackEnded(id);
            m_preparedFor.erase(id);
            dropSource(id);
        }
    }
}

// --- entries and parked work -------------------------------------------------

std::unique_ptr<SourceEntry> VideoEngine::newEntry(const QString &label, const SourcePlayback &playback)
{
    auto entry = std::make_unique<SourceEntry>();
    entry->label = label;
    entry->holdAtEnd = playback.holdAtEnd;
    entry->still = playback.stillNs > 0;
    entry->sink = std::make_shared<videoengine::FanoutSink>();
    entry->track = std::make_shared<DecodeTrack>();
    entry->serial = ++m_nextSerial;
    return entry;
}

void VideoEngine::withSourceParked(SourceEntry &entry, SourceWork work)
{
    if (entry.opening || entry.awaitingFirstFrame) {
        entry.deferred.push_back(std::move(work));
        return;
    }
    parkNow(entry, std::move(work));
}

void VideoEngine::parkNow(SourceEntry &entry, SourceWork work)
{
    videoengine::VideoSource *source = entry.source.get();
    if (!source)
        return;
    if (!entry.inDecodePool) {
        work(*source);
        return;
    }
    // A pump in progress returns at its next step, so the work waits little.
    source->requestYield();
    m_decodePool.park(source, [source, work = std::move(work)] { work(*source); });
}

void VideoEngine::flushDeferred(SourceEntry &entry, std::int64_t nowNs)
{
    std::vector<SourceWork> items = std::exchange(entry.deferred, {});
    for (SourceWork &item : items)
        withSourceParked(entry, std::move(item));
    if (!entry.audioOn)
        return;
    // The gate opened while the source could not take it: apply it now, or
    // keep it for later while the open is still running.
    entry.audioOn = false;
    if (entry.opening) {
        entry.audioOn = true;
        entry.audioStopAtNs = 0;
        entry.audioHoldUntilNs = 0;
    } else if (entry.source && entry.audioDecoderOpen) {
        entry.audioOn = true;
        entry.audioStopAtNs = 0;
        entry.audioHoldUntilNs = 0;
        if (!entry.awaitingFirstFrame)
            withSourceParked(entry, [nowNs](videoengine::VideoSource &s) { s.setAudioRunning(true, nowNs, 0); });
    }
}

void VideoEngine::releaseEntry(SourceEntry &entry)
{
    if (entry.openTicket)
        entry.openTicket->cancelled.store(true, std::memory_order_release);
    if (!entry.inDecodePool || !entry.source)
        return;
    entry.inDecodePool = false;
    if (m_decodePool.remove(entry.source.get()))
        return;
    // A worker is stuck inside the source's pump (its file stopped
    // answering): the source and its sink stay alive until the pump returns.
    videoengine::VideoSource *job = entry.source.get();
    auto keep = std::make_shared<
        std::pair<std::shared_ptr<videoengine::FanoutSink>, std::unique_ptr<videoengine::VideoSource>>>(
        entry.sink, std::move(entry.source));
    m_decodePool.handOver(job, std::move(keep));
}

void VideoEngine::dropSource(const QString &sourceId)
{
    const auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return;
    releaseEntry(*it->second);
    // Erased before it is destroyed: nothing can find it half gone.
    std::unique_ptr<SourceEntry> entry = std::move(it->second);
    m_sources.erase(it);
}

void VideoEngine::emitPlaybackEnded(const QString &sourceId)
{
    if (const SourceEntry *entry = fileEntry(sourceId)) {
        if ((entry->holdAtEnd && entry->endReported) || entry->endedByFailure)
            return;
    }
    emit sourcePlaybackEnded(sourceId);
}

QString VideoEngine::faultCanvasFor(const QString &sourceId) const
{
    const auto it = m_preparedFor.find(sourceId);
    if (it == m_preparedFor.end() || it->second.isEmpty())
        return sourceId;
    return it->second.front();
}

SourceEntry *VideoEngine::fileEntry(const QString &sourceId) const
{
    const auto it = m_sources.find(sourceId);
    return it == m_sources.end() ? nullptr : it->second.get();
}

SourceEntry *VideoEngine::entryBySerial(std::uint64_t serial, QString *sourceId) const
{
    for (const auto &[id, entry] : m_sources) {
        if (entry->serial == serial) {
            if (sourceId)
                *sourceId = id;
            return entry.get();
        }
    }
    if (m_idleEntry && m_idleEntry->serial == serial) {
        if (sourceId)
            sourceId->clear();
        return m_idleEntry.get();
    }
    return nullptr;
}

void VideoEngine::faultEveryCanvas(const QString &message)
{
    QList<QString> canvases;
    for (const auto &[canvasId, resolution] : m_canvases)
        canvases.append(canvasId);
    for (const QString &canvasId : canvases)
        emit canvasFaultOccurred(canvasId, message);
}

// --- diagnostics ---------------------------------------------------------------

QList<QPair<QString, QString>> VideoEngine::inspectorSources() const
{
    QList<QPair<QString, QString>> list;
    if (m_idleEntry)
        list.append({QStringLiteral("Idle"), decoderLabel(m_idleEntry->source.get())});
    for (const auto &[id, entry] : m_sources)
        list.append({QStringLiteral("VideoSource: ") + id, decoderLabel(entry->source.get())});
    return list;
}

QHash<QString, QString> VideoEngine::sourceDecoderNames() const
{
    QHash<QString, QString> names;
    for (const auto &[id, entry] : m_sources)
        names.insert(id, decoderLabel(entry->source.get()));
    return names;
}

VideoEngine::AudioStats VideoEngine::audioStats(const QString &sourceId) const
{
    const SourceEntry *entry = fileEntry(sourceId);
    if (!entry || !entry->source)
        return {};
    const videoengine::VideoSource::Counters counters = entry->source->counters();
    return {counters.audioFramesWritten, counters.audioFramesDropped, counters.audioFramesPending};
}

std::optional<PassSpan> VideoEngine::sourcePassSpan(const QString &id) const
{
    const SourceEntry *entry = fileEntry(id);
    if (!entry || !entry->source)
        return std::nullopt;
    const videoengine::VideoSource &source = *entry->source;
    return PassSpan{source.playStartNs(), source.passEndNs(), source.passes()};
}

// --- live inputs ---------------------------------------------------------------

// No live inputs exist yet on this engine: nothing to route.
} // namespace engine
