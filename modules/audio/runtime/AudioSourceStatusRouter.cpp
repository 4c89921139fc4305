#include "modules/audio/runtime/AudioSourceStatusRouter.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/bridge/EngineFault.h"
#include "modules/core/threading/Owner.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace {

// One router per bridge, for as long as something holds it.
struct RouterRegistry
{
    std::mutex mutex;
    QHash<const engine::AudioBridge *, std::weak_ptr<AudioSourceStatusRouter>> routers;
};

RouterRegistry &registry()
{
    static RouterRegistry instance;
    return instance;
}

} // namespace

std::shared_ptr<AudioSourceStatusRouter> AudioSourceStatusRouter::forBridge(engine::AudioBridge *bridge)
{
    if (!bridge)
        return nullptr;
    RouterRegistry &known = registry();
    const std::lock_guard lock(known.mutex);
    if (std::shared_ptr<AudioSourceStatusRouter> router = known.routers.value(bridge).lock())
        return router;
    auto router = std::make_shared<AudioSourceStatusRouter>(bridge);
    router->connectTo(bridge);
    known.routers.insert(bridge, router);
    return router;
}

AudioSourceStatusRouter::AudioSourceStatusRouter(engine::AudioBridge *bridge)
    : m_bridge(bridge)
{
}

void AudioSourceStatusRouter::connectTo(engine::AudioBridge *bridge)
{
    using engine::AudioBridge;
    // The connections hold the router: it lives while the bridge can still
    // report to it. Direct, so routing happens on the bridge's thread.
    const std::shared_ptr<AudioSourceStatusRouter> self = shared_from_this();
    QObject::connect(bridge, &QObject::destroyed, bridge, [self, bridge] {
        self->bridgeGone();
        RouterRegistry &known = registry();
        const std::lock_guard lock(known.mutex);
        known.routers.remove(bridge);
    }, Qt::DirectConnection);
    QObject::connect(
        bridge, &AudioBridge::sourceStateChanged, bridge,
        [self](const QString &id, ctl::SourceState from, ctl::SourceState to) {
            self->route(id, true, [id, from, to](AudioSourceStatus &status) {
                status.onBridgeStateChanged(id, from, to);
            });
        },
        Qt::DirectConnection);
    QObject::connect(
        bridge, &AudioBridge::sourcePositionUpdated, bridge,
        [self](const QString &id, qint64 positionMs) {
            self->route(id, true, [id, positionMs](AudioSourceStatus &status) {
                status.onBridgePositionUpdated(id, positionMs);
            });
        },
        Qt::DirectConnection);
    QObject::connect(
        bridge, &AudioBridge::sourceLoopStateUpdated, bridge,
        [self](const QString &id, int iteration, bool inLoop) {
            self->route(id, true, [id, iteration, inLoop](AudioSourceStatus &status) {
                status.onBridgeLoopStateUpdated(id, iteration, inLoop);
            });
        },
        Qt::DirectConnection);
    QObject::connect(
        bridge, &AudioBridge::faultOccurred, bridge,
        [self](const engine::EngineFault &fault) {
            if (fault.kind != engine::EngineFault::Decode)
                return;
            self->route(fault.component, false,
                        [fault](AudioSourceStatus &status) { status.onBridgeFault(fault); });
        },
        Qt::DirectConnection);
}

void AudioSourceStatusRouter::bridgeGone()
{
    const std::lock_guard lock(m_mutex);
    m_bridge = nullptr;
}

void AudioSourceStatusRouter::add(const QString &sourceId, AudioSourceStatus *status)
{
    const std::lock_guard lock(m_mutex);
    m_followers[sourceId].append(status);
}

void AudioSourceStatusRouter::remove(const QString &sourceId, AudioSourceStatus *status)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_followers.find(sourceId);
    if (it == m_followers.end())
        return;
    it->removeOne(status);
    if (it->isEmpty())
        m_followers.erase(it);
}

void AudioSourceStatusRouter::rekey(const QString &oldId, const QString &newId, AudioSourceStatus *status)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_followers.find(oldId);
    if (it != m_followers.end()) {
        it->removeOne(status);
        if (it->isEmpty())
            m_followers.erase(it);
    }
    m_followers[newId].append(status);
}

void AudioSourceStatusRouter::fill(AudioSourceStatus::Published &block, const engine::AudioBridge &bridge)
{
    const std::lock_guard lock(block.mutex);
    if (block.sourceId.isEmpty())
        return;
    block.lengthNs = bridge.sourceDurationNs(block.sourceId);
    block.sectionIndex = bridge.sourceSectionIndex(block.sourceId);
}

void AudioSourceStatusRouter::refresh(const std::shared_ptr<AudioSourceStatus::Published> &block)
{
    const std::lock_guard lock(m_mutex);
    owner::post(m_bridge, [block](engine::AudioBridge &bridge) { fill(*block, bridge); });
}

void AudioSourceStatusRouter::route(const QString &sourceId, bool refreshBlocks, const Delivery &deliver)
{
    QList<QPointer<AudioSourceStatus>> here;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_bridge)
            return;
        const auto it = m_followers.constFind(sourceId);
        if (it == m_followers.cend())
            return;
        QThread *current = QThread::currentThread();
        for (AudioSourceStatus *status : *it) {
            if (refreshBlocks) {
                AudioSourceStatus::Published &block = *status->m_published;
                const std::lock_guard blockLock(block.mutex);
                if (block.sourceId == sourceId) {
                    block.lengthNs = m_bridge->sourceDurationNs(sourceId);
                    block.sectionIndex = m_bridge->sourceSectionIndex(sourceId);
                }
            }
            if (status->thread() == current) {
                here.append(status);
            } else {
                // Queued to the status's own thread; dropped with the status.
                QMetaObject::invokeMethod(
                    status, [status, deliver] { deliver(*status); }, Qt::QueuedConnection);
            }
        }
    }
    for (const QPointer<AudioSourceStatus> &status : std::as_const(here)) {
        if (status)
            deliver(*status);
    }
}
