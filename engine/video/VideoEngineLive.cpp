// Live inputs: adding, re-configuring and removing them, offering them to
// canvases and previews, routing their sound, and classifying their health.
#include "engine/video/VideoEngine.h"

#include "engine/clk/ClockService.h"
#include "engine/video/LiveInputEntry.h"
#include "engine/video/SourceEntry.h"
#include "engine/video/SourceLocation.h"
#include "engine/videoengine/LiveFrames.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace engine {

namespace {

constexpr std::int64_t kDefaultStallNs = 50'000'001; // three default periods of 16,666,667 ns

} // namespace

QDataStream &operator<<(QDataStream &out, LiveInputState state)
{
    return out << static_cast<qint32>(state);
}

QDataStream &operator>>(QDataStream &in, LiveInputState &state)
{
    qint32 value = 0;
    in >> value;
    state = static_cast<LiveInputState>(value);
    return in;
}

LiveInputState classifyLiveInput(const videoengine::LiveSourceStats &stats, std::int64_t nowNs, std::int64_t holdNs)
{
    if (stats.framesReceived == 0) {
        return stats.producerStatus == static_cast<std::int32_t>(videoengine::ProducerStatus::Failed)
                   ? LiveInputState::Lost
                   : LiveInputState::Connecting;
    }
    const std::int64_t gap = nowNs - stats.lastFrameWallNs;
    const std::int64_t stallNs = stats.periodNs > 0 ? 3 * stats.periodNs : kDefaultStallNs;
    if (gap <= stallNs)
        return LiveInputState::Live;
    return gap > holdNs ? LiveInputState::Lost : LiveInputState::Stalled;
}

LiveInputEntry *VideoEngine::liveEntry(const QString &id) const
{
    const auto it = m_liveInputs.find(id);
    return it == m_liveInputs.end() ? nullptr : it->second.get();
}

bool VideoEngine::hasLiveInput(const QString &id) const
{
    return m_liveInputs.count(id) != 0;
}

bool VideoEngine::addLiveInput(const QString &id, const LiveInputConfig &config,
                               std::unique_ptr<videoengine::LiveFrameProducer> producer)
{
    if (id.isEmpty() || id == kIdleBranch || id.startsWith(QLatin1String("idle:")) || !producer || !m_clock
        || hasLiveInput(id) || m_sources.count(id))
        return false;

    auto entry = std::make_unique<LiveInputEntry>();
    entry->sink = std::make_shared<videoengine::FanoutSink>();
    entry->sink->setReplayLast(true);
    entry->source = std::make_unique<videoengine::LiveVideoSource>(*m_clock, *entry->sink);
    // Compared against an empty configuration, a still asked for is decoded.
    applyLiveConfig(*entry, config);
    LiveInputEntry &added = *entry;
    m_liveInputs.emplace(id, std::move(entry));
    for (const QString &canvasId : config.canvasIds)
        announceLiveBranch(canvasId, id);
    // A callback may have removed the input meanwhile.
    if (liveEntry(id) != &added)
        return false;
    added.source->start(std::move(producer));
    emit liveInputAdded(id);
    return true;
}

void VideoEngine::applyLiveConfig(LiveInputEntry &entry, const LiveInputConfig &config)
{
    const bool fallbackChanged =
        config.fallback != entry.config.fallback || config.fallbackUri != entry.config.fallbackUri;
    entry.config = config;
    videoengine::LiveVideoSource &source = *entry.source;
    source.setLeadNs(config.leadNs);
    source.setDeinterlace(config.deinterlace);
    source.setAudioChannelPair(config.audioChannelPair);
    source.setAudioOffsetNs(config.audioOffsetNs);
    if (!fallbackChanged)
        return;
    entry.fallbackError.clear();
    codec::VideoFrameRef still;
    if (config.fallback == 1) {
        still = videoengine::decodeFirstFrame(pathFromUri(config.fallbackUri).toStdString());
        if (still.empty())
            entry.fallbackError = QStringLiteral("could not decode a still from ") + config.fallbackUri;
    }
    source.setFallbackFrame(std::move(still));
}

void VideoEngine::setLiveInputConfig(const QString &id, const LiveInputConfig &config)
{
    LiveInputEntry *entry = liveEntry(id);
    if (!entry)
        return;
    const QList<QString> previous = entry->config.canvasIds;
    applyLiveConfig(*entry, config);
    for (const QString &canvasId : previous) {
        if (config.canvasIds.contains(canvasId))
            continue;
        if (!hasLiveInput(id))
            return;
        retractLiveBranch(canvasId, id);
    }
    for (const QString &canvasId : config.canvasIds) {
        if (previous.contains(canvasId))
            continue;
        if (!hasLiveInput(id))
            return;
        announceLiveBranch(canvasId, id);
    }
}

void VideoEngine::removeLiveInput(const QString &id)
{
    LiveInputEntry *entry = liveEntry(id);
    if (!entry)
        return;
    QList<QString> canvases = entry->config.canvasIds;
    for (const auto &[canvasId, selection] : m_selection) {
        if (selection.contains(id) && !canvases.contains(canvasId))
            canvases.append(canvasId);
    }
    for (const QString &canvasId : std::as_const(canvases)) {
        if (!hasLiveInput(id))
            return;
        retractLiveBranch(canvasId, id);
    }
    entry = liveEntry(id);
    if (!entry)
        return;
    entry->source->stop();
    for (const auto &preview : std::as_const(entry->previewSinks))
        entry->sink->removeSink(preview);
    m_liveInputs.erase(id);
    emit liveInputRemoved(id);
}

QList<QString> VideoEngine::liveInputsListing(const QString &canvasId) const
{
    QList<QString> ids;
    for (const auto &[id, entry] : m_liveInputs) {
        if (entry->config.canvasIds.contains(canvasId))
            ids.append(id);
    }
    return ids;
}

void VideoEngine::announceLiveBranch(const QString &canvasId, const QString &inputId)
{
    const LiveInputEntry *entry = liveEntry(inputId);
    if (!entry || !m_canvases.count(canvasId) || !m_contentSink)
        return;
    m_contentSink(canvasId, inputId, entry->config.fit, entry->sink, 0.0);
}

void VideoEngine::retractLiveBranch(const QString &canvasId, const QString &inputId)
{
    deselectSourceOnCanvas(canvasId, inputId);
    if (m_contentRelease && m_canvases.count(canvasId))
        m_contentRelease(canvasId, inputId);
}

LiveInputStats VideoEngine::liveInputStats(const QString &id) const
{
    LiveInputStats stats;
    const LiveInputEntry *entry = liveEntry(id);
    if (!entry)
        return stats;
    stats.state = entry->state;
    stats.source = entry->source->stats();
    stats.uploadFailures = entry->sink->uploadFailures();
    stats.fallbackError = entry->fallbackError;
    return stats;
}

bool VideoEngine::attachLiveAudio(const QString &liveInputId, const QString &audioSourceId)
{
    LiveInputEntry *entry = liveEntry(liveInputId);
    if (!entry || !m_externalAudioProvider)
        return false;
    const ExternalAudioRings rings = m_externalAudioProvider(audioSourceId);
    if (rings.rings.isEmpty() || rings.sampleRate <= 0)
        return false;
    return entry->source->attachAudio(audioSourceId.toStdString(),
                                      std::vector<rt::SpscRing *>(rings.rings.begin(), rings.rings.end()),
                                      rings.sampleRate);
}

void VideoEngine::detachLiveAudio(const QString &liveInputId, const QString &audioSourceId)
{
    if (LiveInputEntry *entry = liveEntry(liveInputId))
        entry->source->detachAudio(audioSourceId.toStdString());
}

bool VideoEngine::attachLivePreview(const QString &inputId, std::shared_ptr<videoengine::FrameSink> sink)
{
    LiveInputEntry *entry = liveEntry(inputId);
    if (!entry || !sink)
        return false;
    if (entry->previewSinks.contains(sink))
        return true;
    if (!entry->sink->addSink(sink))
        return false;
    entry->previewSinks.append(std::move(sink));
    return true;
}

void VideoEngine::detachLivePreview(const QString &inputId, const std::shared_ptr<videoengine::FrameSink> &sink)
{
    LiveInputEntry *entry = liveEntry(inputId);
    if (!entry || !entry->previewSinks.contains(sink))
        return;
    entry->previewSinks.removeAll(sink);
    entry->sink->removeSink(sink);
}

void VideoEngine::pollLiveInputs()
{
    if (m_liveInputs.empty())
        return;
    const std::int64_t nowNs = m_clock ? m_clock->nowNs() : 0;
    struct Change
    {
        QString id;
        LiveInputState state;
        QString detail;
    };
    std::vector<Change> changes;
    for (const auto &[id, entry] : m_liveInputs) {
        const videoengine::LiveSourceStats stats = entry->source->stats();
        const LiveInputState state = classifyLiveInput(stats, nowNs, entry->config.holdNs);
        if (state == entry->state)
            continue;
        if (state == LiveInputState::Lost)
            entry->source->showFallback();
        entry->state = state;
        changes.push_back({id, state, QString::fromStdString(stats.statusText)});
    }
    for (const Change &change : changes)
        emit liveInputStateChanged(change.id, change.state, change.detail);
}

} // namespace engine
