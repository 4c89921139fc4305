#include "modules/basecontent/runtime/BaseContentShowCore.h"

#include "engine/show/Claim.h"
#include "engine/show/Show.h"
#include "engine/show/ShowScheduler.h"
#include "engine/video/VideoEngine.h"

#include <QMetaObject>

#include <chrono>

namespace {

const QString kClaimPrefix = QStringLiteral("base:");
const QString kOwner = QStringLiteral("base");
constexpr int kAudioFadeMs = 500;

bool isVideoKey(const QString &key)
{
    return key.startsWith(QLatin1String("canvas:")) || key.startsWith(QLatin1String("zone:"));
}

QString claimIdFor(const QString &canvasId, BaseContentShowCore::Using inUse)
{
    switch (inUse) {
    case BaseContentShowCore::Using::Primary:
        return kClaimPrefix + canvasId + QStringLiteral(":primary");
    case BaseContentShowCore::Using::Backup:
        return kClaimPrefix + canvasId + QStringLiteral(":backup");
    case BaseContentShowCore::Using::None:
        break;
    }
    return {};
}

ctl::OutputId busOutput(const QString &busId)
{
    return ctl::OutputId{ctl::OutputId::Bus, busId.toStdString()};
}

} // namespace

BaseContentShowCore::BaseContentShowCore(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.nowMs) {
        m_deps.nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    m_scheduler = m_deps.scheduler ? m_deps.scheduler : (m_deps.show ? &m_deps.show->clock() : nullptr);
    if (show::Show *s = m_deps.show) {
        connect(s, &show::Show::onAir, this,
                [this](const QString &id, const QList<QString> &keys, qint64) { onAir(id, keys); });
        connect(s, &show::Show::offAir, this,
                [this](const QString &id, const QList<QString> &keys, qint64) { offAir(id, keys); });
        connect(s, &show::Show::claimRemapped, this, &BaseContentShowCore::remapped);
        connect(s, &show::Show::claimLost, this, &BaseContentShowCore::onClaimLost);
        connect(s, &show::Show::sourceFailed, this, [this](const QString &id, const QString &) { onSourceFailed(id); });
    }
    if (engine::VideoEngine *video = m_deps.video) {
        const auto streamOf = [](const QString &inputId) {
            return inputId.startsWith(QLatin1String("stream:")) ? inputId.mid(7) : QString();
        };
        connect(video, &engine::VideoEngine::liveInputStateChanged, this,
                [this, streamOf](const QString &inputId, engine::LiveInputState state, const QString &) {
                    const QString streamId = streamOf(inputId);
                    if (!streamId.isEmpty())
                        onStreamState(streamId, static_cast<int>(state));
                });
        connect(video, &engine::VideoEngine::liveInputAdded, this, [this, streamOf](const QString &inputId) {
            const QString streamId = streamOf(inputId);
            if (!streamId.isEmpty())
                onStreamState(streamId, 0);
        });
    }
    // Armed once the core lives on the show thread.
    QMetaObject::invokeMethod(this, [this] { armTick(); }, Qt::QueuedConnection);
}

BaseContentShowCore::~BaseContentShowCore()
{
    if (m_scheduler && m_tickId != 0)
        m_scheduler->cancel(m_tickId);
}

void BaseContentShowCore::setCanvas(const BaseCanvasSnapshot &snapshot)
{
    for (auto it = snapshot.streams.cbegin(); it != snapshot.streams.cend(); ++it)
        m_streamViews.insert(it.key(), it.value());
    m_canvases[snapshot.canvasId].snapshot = snapshot;
    apply(snapshot.canvasId);
}

void BaseContentShowCore::removeCanvas(const QString &canvasId)
{
    forgetCanvas(canvasId);
}

void BaseContentShowCore::fadeOthers(const QString &starterId, const QStringList &busIds)
{
    for (auto it = m_canvases.begin(); it != m_canvases.end(); ++it) {
        const QStringList &own = it->snapshot.idle.busIds;
        const bool shared = std::any_of(busIds.cbegin(), busIds.cend(),
                                        [&own](const QString &busId) { return own.contains(busId); });
        if (shared)
            it->faders.insert(starterId);
    }
    for (const QString &canvasId : m_canvases.keys())
        syncAudio(canvasId);
}

void BaseContentShowCore::starterStopped(const QString &starterId)
{
    QStringList touched;
    for (auto it = m_canvases.begin(); it != m_canvases.end(); ++it) {
        if (it->faders.remove(starterId))
            touched.append(it.key());
    }
    for (const QString &canvasId : std::as_const(touched))
        syncAudio(canvasId);
}

QString BaseContentShowCore::activeContent(const QString &canvasId) const
{
    const auto it = m_canvases.constFind(canvasId);
    return it == m_canvases.cend() ? QString() : contentOf(*it).first;
}

bool BaseContentShowCore::isVisible(const QString &canvasId) const
{
    const auto it = m_canvases.constFind(canvasId);
    return it != m_canvases.cend() && canvasVisible(*it);
}

bool BaseContentShowCore::usable(int kind, const QString &streamId, const QString &url) const
{
    switch (kind) {
    case CanvasIdleContent::Image:
    case CanvasIdleContent::Clip:
        return !url.isEmpty();
    case CanvasIdleContent::Stream:
        return streamUsable(streamId);
    default:
        return false;
    }
}

BaseContentShowCore::Choice BaseContentShowCore::choose(CanvasState &state)
{
    const CanvasIdleContent &idle = state.snapshot.idle;
    const Choice primary{Using::Primary, idle.kind, idle.mediaEntryId, idle.streamId, state.snapshot.mediaUrl};
    const Choice backup{Using::Backup, idle.backupKind, idle.backupMediaEntryId, idle.backupStreamId,
                        state.snapshot.backupMediaUrl};
    if (!state.snapshot.enabled || idle.kind == CanvasIdleContent::None)
        return {};
    const bool primaryUsable = usable(idle.kind, idle.streamId, state.snapshot.mediaUrl);
    if (primaryUsable && !primaryLost(state))
        return primary;
    if (usable(idle.backupKind, idle.backupStreamId, state.snapshot.backupMediaUrl))
        return backup;
    if (primaryUsable)
        return primary;
    return {};
}

void BaseContentShowCore::apply(const QString &canvasId)
{
    auto it = m_canvases.find(canvasId);
    if (it == m_canvases.end())
        return;
    CanvasState &state = *it;
    if (state.snapshot.idle.kind == CanvasIdleContent::Stream)
        track(state.snapshot.idle.streamId);

    const Choice choice = choose(state);
    const Choice current{state.inUse, state.currentKind, state.currentMediaEntryId, state.currentStreamId, state.url};
    const bool sameBuses = choice.kind != CanvasIdleContent::Clip || state.currentBusIds == state.snapshot.idle.busIds;
    if (choice == current && sameBuses) {
        syncAudio(canvasId);
        publish(canvasId);
        return;
    }

    const QString previous = std::exchange(state.claimId, QString());
    // A change of the bus list alone keeps a retry that is still due.
    if (!(choice == current))
        m_retryPending.remove(canvasId);
    state.inUse = choice.inUse;
    state.currentKind = choice.kind;
    state.currentMediaEntryId = choice.mediaEntryId;
    state.currentStreamId = choice.streamId;
    state.url = choice.url;
    state.currentBusIds = state.snapshot.idle.busIds;
    const QString retiring = std::exchange(state.retiringClaimId, QString());
    if (!retiring.isEmpty())
        forget(retiring);

    if (choice.inUse != Using::None) {
        submitVideo(canvasId, state);
        if (!previous.isEmpty()) {
            // Stays visible until the new claim is on air.
            state.retiringClaimId = previous;
            m_deps.show->release(previous, show::Timing{}, std::nullopt);
        }
    } else if (!previous.isEmpty()) {
        forget(previous);
        m_deps.show->release(previous, show::Timing{}, std::nullopt);
    }
    syncAudio(canvasId);
    publish(canvasId);
}

void BaseContentShowCore::applyAll()
{
    for (const QString &canvasId : m_canvases.keys())
        apply(canvasId);
}

void BaseContentShowCore::applyUsing(const QString &streamId)
{
    for (const QString &canvasId : m_canvases.keys()) {
        const auto it = m_canvases.constFind(canvasId);
        if (it == m_canvases.cend())
            continue;
        const CanvasIdleContent &idle = it->snapshot.idle;
        if (idle.streamId == streamId || idle.backupStreamId == streamId)
            apply(canvasId);
    }
}

void BaseContentShowCore::submitVideo(const QString &canvasId, CanvasState &state)
{
    show::Claim claim;
    claim.id = m_runs.next(claimIdFor(canvasId, state.inUse));
    claim.owner = kOwner;
    claim.outputs = {ctl::OutputId{ctl::OutputId::Canvas, canvasId.toStdString()}};
    claim.priority = 0;
    claim.reaction.busMode = 1;
    claim.reaction.onRevoke = ctl::ReactionPolicy::Hold;
    claim.reaction.cutOut = 1;
    claim.reaction.fadeOutMs = -1;
    claim.reaction.fadeInMs = 0;
    claim.source.id = claim.id;
    claim.source.canvasIds = {canvasId};
    if (state.currentKind == CanvasIdleContent::Stream) {
        claim.source.kind = show::SourceSpec::LiveInput;
        claim.source.location = QStringLiteral("stream:") + state.currentStreamId;
    } else {
        claim.source.kind = show::SourceSpec::Media;
        claim.source.location = state.url;
        claim.source.playback.loopCount = -1;
        claim.source.playback.stillNs = 0;
        if (state.currentKind == CanvasIdleContent::Clip) {
            claim.source.audioBusIds = state.currentBusIds;
            for (const QString &busId : std::as_const(state.currentBusIds))
                claim.outputs.append(busOutput(busId));
        }
    }
    state.claimId = claim.id;
    m_claimCanvas.insert(claim.id, canvasId);
    m_deps.show->submit({claim});
}

bool BaseContentShowCore::canvasVisible(const CanvasState &state) const
{
    const auto shown = [this](const QString &claimId) {
        return !claimId.isEmpty() && !m_claimKeys.value(claimId).isEmpty();
    };
    return shown(state.claimId) || shown(state.retiringClaimId);
}

void BaseContentShowCore::syncAudio(const QString &canvasId)
{
    auto it = m_canvases.find(canvasId);
    if (it == m_canvases.end())
        return;
    CanvasState &state = *it;
    const QStringList &busIds = state.snapshot.idle.busIds;
    const bool visible = canvasVisible(state);
    const bool audible = visible && state.faders.isEmpty();
    const QString wanted = audible && state.currentKind == CanvasIdleContent::Stream && !busIds.isEmpty()
        ? state.currentStreamId
        : QString();

    if (!state.audioClaimId.isEmpty() && (state.audioStreamId != wanted || state.audioBusIds != busIds)) {
        const bool changing = !state.retiringClaimId.isEmpty() && audible
            && !m_releasedStreams.contains(state.audioStreamId);
        if (!changing)
            releaseAudio(canvasId);
    }

    if (!wanted.isEmpty() && state.audioClaimId.isEmpty() && state.retiringClaimId.isEmpty()) {
        show::Claim claim;
        claim.id = m_runs.next(QStringLiteral("base-audio:") + canvasId);
        claim.owner = kOwner;
        for (const QString &busId : busIds)
            claim.outputs.append(busOutput(busId));
        claim.priority = 0;
        claim.reaction.busMode = 1;
        claim.reaction.onRevoke = ctl::ReactionPolicy::Hold;
        claim.reaction.cutOut = 0;
        claim.reaction.fadeOutMs = kAudioFadeMs;
        claim.reaction.fadeInMs = kAudioFadeMs;
        claim.source.kind = show::SourceSpec::LiveInput;
        claim.source.id = claim.id;
        claim.source.location = QStringLiteral("stream:") + wanted;
        claim.source.audioBusIds = busIds;
        state.audioClaimId = claim.id;
        state.audioStreamId = wanted;
        state.audioBusIds = busIds;
        m_claimCanvas.insert(claim.id, canvasId);
        m_deps.show->submit({claim});
    }

    if (state.currentKind == CanvasIdleContent::Clip && !state.currentBusIds.isEmpty() && !state.claimId.isEmpty()
        && visible) {
        const bool paused = m_audioPaused.contains(state.claimId);
        if (!audible && !paused) {
            m_audioPaused.insert(state.claimId);
            m_deps.show->setAudioPaused(state.claimId, true, kAudioFadeMs);
        } else if (audible && paused) {
            m_audioPaused.remove(state.claimId);
            m_deps.show->setAudioPaused(state.claimId, false, kAudioFadeMs);
        }
    }
}

void BaseContentShowCore::releaseAudio(const QString &canvasId)
{
    auto it = m_canvases.find(canvasId);
    if (it == m_canvases.end() || it->audioClaimId.isEmpty())
        return;
    const QString claimId = std::exchange(it->audioClaimId, QString());
    it->audioStreamId.clear();
    it->audioBusIds.clear();
    forget(claimId);
    m_deps.show->release(claimId, show::Timing{}, kAudioFadeMs);
}

std::pair<QString, bool> BaseContentShowCore::contentOf(const CanvasState &state) const
{
    QString content;
    if (state.inUse != Using::None) {
        content = state.currentKind == CanvasIdleContent::Stream
            ? QStringLiteral("stream:") + state.currentStreamId
            : claimIdFor(state.snapshot.canvasId, state.inUse);
    }
    return {content, canvasVisible(state)};
}

void BaseContentShowCore::publish(const QString &canvasId)
{
    const auto it = m_canvases.constFind(canvasId);
    if (it == m_canvases.cend())
        return;
    const std::pair<QString, bool> now = contentOf(*it);
    const auto published = m_published.constFind(canvasId);
    if (published != m_published.cend() && *published == now)
        return;
    m_published.insert(canvasId, now);
    emit canvasMirror(canvasId, now.first, now.second);
}

void BaseContentShowCore::forget(const QString &claimId)
{
    m_claimCanvas.remove(claimId);
    m_claimKeys.remove(claimId);
    m_audioPaused.remove(claimId);
}

void BaseContentShowCore::forgetCanvas(const QString &canvasId)
{
    auto it = m_canvases.find(canvasId);
    if (it == m_canvases.end())
        return;
    releaseAudio(canvasId);
    it = m_canvases.find(canvasId);
    if (!it->claimId.isEmpty()) {
        forget(it->claimId);
        m_deps.show->release(it->claimId, show::Timing{}, std::nullopt);
    }
    if (!it->retiringClaimId.isEmpty())
        forget(it->retiringClaimId);
    m_canvases.erase(it);
    m_published.remove(canvasId);
    m_retryPending.remove(canvasId);
}

void BaseContentShowCore::onAir(const QString &claimId, const QList<QString> &keys)
{
    const auto owner = m_claimCanvas.constFind(claimId);
    if (owner == m_claimCanvas.cend())
        return;
    const QString canvasId = *owner;
    auto it = m_canvases.find(canvasId);
    if (it != m_canvases.end() && it->claimId == claimId && !it->retiringClaimId.isEmpty())
        forget(std::exchange(it->retiringClaimId, QString()));
    bool anyVideo = false;
    for (const QString &key : keys) {
        if (isVideoKey(key)) {
            m_claimKeys[claimId].insert(key);
            anyVideo = true;
        }
    }
    if (!anyVideo)
        return;
    m_retryPending.remove(canvasId);
    syncAudio(canvasId);
    publish(canvasId);
}

void BaseContentShowCore::offAir(const QString &claimId, const QList<QString> &keys)
{
    auto it = m_claimKeys.find(claimId);
    if (it == m_claimKeys.end())
        return;
    for (const QString &key : keys)
        it->remove(key);
    if (!it->isEmpty())
        return;
    m_claimKeys.erase(it);
    const QString canvasId = m_claimCanvas.value(claimId);
    syncAudio(canvasId);
    publish(canvasId);
}

void BaseContentShowCore::remapped(const QString &claimId, const QList<QString> &removed,
                                   const QList<QString> &added)
{
    auto it = m_claimKeys.find(claimId);
    if (it == m_claimKeys.end())
        return;
    for (const QString &key : added) {
        if (isVideoKey(key))
            it->insert(key);
    }
    offAir(claimId, removed);
}

void BaseContentShowCore::onClaimLost(const QString &claimId)
{
    const auto owner = m_claimCanvas.constFind(claimId);
    if (owner == m_claimCanvas.cend())
        return;
    const QString canvasId = *owner;
    forget(claimId);
    auto it = m_canvases.find(canvasId);
    if (it == m_canvases.end())
        return;
    CanvasState &state = *it;
    if (state.retiringClaimId == claimId) {
        state.retiringClaimId.clear();
    } else if (state.claimId == claimId) {
        if (!state.retiringClaimId.isEmpty())
            forget(std::exchange(state.retiringClaimId, QString()));
        state.claimId.clear();
        state.inUse = Using::None;
        state.currentKind = 0;
        state.currentMediaEntryId.clear();
        state.currentStreamId.clear();
        state.url.clear();
    } else if (state.audioClaimId == claimId) {
        state.audioClaimId.clear();
        state.audioStreamId.clear();
        state.audioBusIds.clear();
    }
    publish(canvasId);
}

void BaseContentShowCore::onSourceFailed(const QString &claimId)
{
    const auto owner = m_claimCanvas.constFind(claimId);
    if (owner == m_claimCanvas.cend())
        return;
    const QString canvasId = *owner;
    const auto it = m_canvases.constFind(canvasId);
    const bool current = it != m_canvases.cend() && it->claimId == claimId;
    onClaimLost(claimId);
    if (!current || m_retryPending.contains(canvasId))
        return;
    m_retryPending.insert(canvasId);
    QMetaObject::invokeMethod(this, [this, canvasId] { apply(canvasId); }, Qt::QueuedConnection);
}
