// What the base content core knows of each stream: whether it may be used,
// whether a canvas's primary counts as lost, and the tick that turns
// elapsed time into switches between primary and backup.

#include "modules/basecontent/runtime/BaseContentShowCore.h"

#include "engine/show/ShowScheduler.h"

namespace {

constexpr int kDefaultHoldMs = 2000;
constexpr qint64 kReturnAfterMs = 3000;
constexpr qint64 kTickNs = 500'000'000;
constexpr int kConnecting = 0;
constexpr int kLive = 1;
constexpr int kStalled = 2;
constexpr int kLost = 3;

} // namespace

void BaseContentShowCore::onRunning(const QString &streamId, const BaseStreamView &view)
{
    m_streamViews.insert(streamId, view);
    if (!view.running) {
        m_liveStates.remove(streamId);
        m_releasedStreams.remove(streamId);
        m_statuses.remove(streamId);
    }
    applyUsing(streamId);
}

void BaseContentShowCore::releaseStream(const QString &streamId)
{
    m_releasedStreams.insert(streamId);
    applyUsing(streamId);
}

void BaseContentShowCore::setStreamHolds(const QHash<QString, int> &holds, const QString &streamId)
{
    m_holds = holds;
    if (streamId.isEmpty())
        applyAll();
    else
        applyUsing(streamId);
}

void BaseContentShowCore::onStreamState(const QString &streamId, int state)
{
    m_liveStates.insert(streamId, state);
    StreamStatus &record = m_statuses[streamId];
    const qint64 now = m_deps.nowMs();
    if (state == kLive) {
        if (!(record.state == kLive && record.liveSinceMs >= 0))
            record.liveSinceMs = now;
    } else {
        record.liveSinceMs = -1;
    }
    if (state == kConnecting) {
        if (!(record.state == kConnecting && record.connectingSinceMs >= 0))
            record.connectingSinceMs = now;
    } else {
        record.connectingSinceMs = -1;
    }
    if (state == kLost)
        record.lost = true;
    record.state = state;
    applyUsing(streamId);
}

BaseContentShowCore::StreamStatus BaseContentShowCore::status(const QString &streamId) const
{
    const auto it = m_statuses.constFind(streamId);
    if (it != m_statuses.cend())
        return *it;
    StreamStatus fresh;
    const BaseStreamView view = m_streamViews.value(streamId);
    if (view.running) {
        fresh.state = m_liveStates.value(streamId, view.state);
        // Already running: it counts as live for long enough.
        if (fresh.state == kLive)
            fresh.liveSinceMs = m_deps.nowMs() - kReturnAfterMs;
    }
    return fresh;
}

void BaseContentShowCore::track(const QString &streamId)
{
    if (!m_statuses.contains(streamId) && isRunning(streamId)) {
        StreamStatus record = status(streamId);
        if (record.state == kConnecting)
            record.connectingSinceMs = m_deps.nowMs();
        m_statuses.insert(streamId, record);
    }
    const auto it = m_statuses.find(streamId);
    if (it != m_statuses.end() && connectTimedOut(streamId, *it))
        it->lost = true;
}

bool BaseContentShowCore::connectTimedOut(const QString &streamId, const StreamStatus &status) const
{
    return status.state == kConnecting && status.connectingSinceMs >= 0
        && m_deps.nowMs() - status.connectingSinceMs >= holdOf(streamId);
}

bool BaseContentShowCore::primaryLost(const CanvasState &state) const
{
    if (state.snapshot.idle.kind != CanvasIdleContent::Stream)
        return false;
    const QString &streamId = state.snapshot.idle.streamId;
    const StreamStatus s = status(streamId);
    if (state.inUse == Using::Backup && s.lost) {
        const bool settled = s.state == kLive && s.liveSinceMs >= 0
            && m_deps.nowMs() - s.liveSinceMs >= kReturnAfterMs;
        return !settled;
    }
    switch (s.state) {
    case kLost:
        return true;
    case kLive:
    case kStalled:
        return false;
    case kConnecting:
        return connectTimedOut(streamId, s);
    default:
        return false;
    }
}

bool BaseContentShowCore::isRunning(const QString &streamId) const
{
    return m_streamViews.value(streamId).running;
}

bool BaseContentShowCore::streamUsable(const QString &streamId) const
{
    return !m_releasedStreams.contains(streamId) && isRunning(streamId);
}

int BaseContentShowCore::holdOf(const QString &streamId) const
{
    return m_holds.value(streamId, kDefaultHoldMs);
}

void BaseContentShowCore::tick()
{
    for (const QString &canvasId : m_canvases.keys()) {
        const auto it = m_canvases.constFind(canvasId);
        if (it == m_canvases.cend() || it->snapshot.idle.kind != CanvasIdleContent::Stream)
            continue;
        const StreamStatus s = status(it->snapshot.idle.streamId);
        const bool backOnline = it->inUse == Using::Backup && s.state == kLive;
        const bool stillConnecting = it->inUse == Using::Primary && s.state == kConnecting
            && s.connectingSinceMs >= 0 && m_deps.nowMs() - s.connectingSinceMs >= holdOf(it->snapshot.idle.streamId);
        if (backOnline || stillConnecting)
            apply(canvasId);
    }
}

void BaseContentShowCore::armTick()
{
    if (!m_scheduler)
        return;
    QPointer<BaseContentShowCore> self(this);
    m_tickId = m_scheduler->at(m_scheduler->nowNs() + kTickNs, [self] {
        if (!self)
            return;
        self->m_tickId = 0;
        self->tick();
        self->armTick();
    });
}
