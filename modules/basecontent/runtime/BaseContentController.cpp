#include "modules/basecontent/runtime/BaseContentController.h"

#include "modules/basecontent/runtime/BaseContentShowCore.h"
#include "modules/core/threading/Owner.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"

#include <QMetaObject>

BaseContentController::BaseContentController(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // No live inputs yet: the core sees no video engine.
    m_core = new BaseContentShowCore({m_deps.show, nullptr, m_deps.scheduler, m_deps.nowMs});

    connect(m_core, &BaseContentShowCore::canvasMirror, this,
            [this](const QString &canvasId, const QString &content, bool visible) {
                m_mirror.insert(canvasId, {content, visible});
            });
    connect(m_deps.canvasConfig, &CanvasConfigManager::canvasAdded, this, [this](CanvasData *canvas) {
        watch(canvas);
        post(canvas->canvasId());
    });
    connect(m_deps.canvasConfig, &CanvasConfigManager::canvasRemoved, this, [this](const QString &canvasId) {
        m_mirror.remove(canvasId);
        owner::post(m_core.data(), [canvasId](BaseContentShowCore &core) { core.removeCanvas(canvasId); });
        usageChanged();
    });

    owner::post(m_core.data(), [holds = holds()](BaseContentShowCore &core) { core.setStreamHolds(holds, {}); });
    for (CanvasData *canvas : m_deps.canvasConfig->canvases()) {
        watch(canvas);
        post(canvas->canvasId());
    }
}

BaseContentController::~BaseContentController()
{
    owner::destroyCore(m_core);
}

void BaseContentController::watch(CanvasData *canvas)
{
    const QString canvasId = canvas->canvasId();
    connect(canvas, &CanvasData::idleContentChanged, this, [this, canvasId] {
        post(canvasId);
        usageChanged();
    });
    connect(canvas, &CanvasData::nameChanged, this, [this] { usageChanged(); });
    connect(canvas, &CanvasData::enabledChanged, this, [this, canvasId] {
        const CanvasData *now = m_deps.canvasConfig->canvasById(canvasId);
        if (!now || !now->enabled()) {
            post(canvasId);
            return;
        }
        // Enabling waits a turn, so the rest of the canvas's settings land first.
        QMetaObject::invokeMethod(this, [this, canvasId] { post(canvasId); }, Qt::QueuedConnection);
    });
}

BaseCanvasSnapshot BaseContentController::snapshotOf(const CanvasData &canvas) const
{
    BaseCanvasSnapshot snapshot;
    snapshot.canvasId = canvas.canvasId();
    snapshot.enabled = canvas.enabled();
    snapshot.idle = canvas.idleContent();
    const CanvasIdleContent &idle = snapshot.idle;
    const auto isMedia = [](int kind) { return kind == CanvasIdleContent::Image || kind == CanvasIdleContent::Clip; };
    if (m_deps.mediaUrl && isMedia(idle.kind))
        snapshot.mediaUrl = m_deps.mediaUrl(idle.mediaEntryId);
    if (m_deps.mediaUrl && isMedia(idle.backupKind))
        snapshot.backupMediaUrl = m_deps.mediaUrl(idle.backupMediaEntryId);
    if (idle.kind == CanvasIdleContent::Stream)
        snapshot.streams.insert(idle.streamId, viewOf(idle.streamId));
    if (idle.backupKind == CanvasIdleContent::Stream)
        snapshot.streams.insert(idle.backupStreamId, viewOf(idle.backupStreamId));
    return snapshot;
}

void BaseContentController::post(const QString &canvasId)
{
    const CanvasData *canvas = m_deps.canvasConfig->canvasById(canvasId);
    if (!canvas) {
        m_mirror.remove(canvasId);
        owner::post(m_core.data(), [canvasId](BaseContentShowCore &core) { core.removeCanvas(canvasId); });
        return;
    }
    owner::post(m_core.data(), [snapshot = snapshotOf(*canvas)](BaseContentShowCore &core) { core.setCanvas(snapshot); });
}

BaseStreamView BaseContentController::viewOf(const QString &) const
{
    return {false, 3};
}

QHash<QString, int> BaseContentController::holds() const
{
    return {};
}

void BaseContentController::releaseStream(const QString &streamId)
{
    owner::post(m_core.data(), [streamId](BaseContentShowCore &core) { core.releaseStream(streamId); });
}

void BaseContentController::tick()
{
    owner::post(m_core.data(), [](BaseContentShowCore &core) { core.tick(); });
}

void BaseContentController::mediaChanged(const QString &mediaId)
{
    for (const CanvasData *canvas : m_deps.canvasConfig->canvases()) {
        const CanvasIdleContent &idle = canvas->idleContent();
        if (idle.mediaEntryId == mediaId || idle.backupMediaEntryId == mediaId)
            post(canvas->canvasId());
    }
}

void BaseContentController::dropBus(const QString &busId)
{
    for (CanvasData *canvas : m_deps.canvasConfig->canvases()) {
        CanvasIdleContent idle = canvas->idleContent();
        if (idle.busIds.removeAll(busId) > 0)
            canvas->setIdleContent(idle);
    }
}

void BaseContentController::dropStream(const QString &streamId)
{
    for (CanvasData *canvas : m_deps.canvasConfig->canvases()) {
        CanvasIdleContent idle = canvas->idleContent();
        bool changed = false;
        if (idle.kind == CanvasIdleContent::Stream && idle.streamId == streamId) {
            idle.kind = CanvasIdleContent::None;
            idle.mediaEntryId.clear();
            idle.streamId.clear();
            changed = true;
        }
        if (idle.backupKind == CanvasIdleContent::Stream && idle.backupStreamId == streamId) {
            idle.backupKind = CanvasIdleContent::None;
            idle.backupMediaEntryId.clear();
            idle.backupStreamId.clear();
            changed = true;
        }
        if (changed)
            canvas->setIdleContent(idle);
    }
}

QList<UsageRef> BaseContentController::usesOf(const QString &kind, const QString &id) const
{
    QList<UsageRef> refs;
    if (id.isEmpty())
        return refs;
    for (const CanvasData *canvas : m_deps.canvasConfig->canvases()) {
        const CanvasIdleContent &idle = canvas->idleContent();
        if (kind == QLatin1String("bus")) {
            if (idle.busIds.contains(id))
                refs.append({QStringLiteral("canvasSound"), canvas->name(), {}, {}});
        } else if (kind == QLatin1String("stream")) {
            if (idle.kind == CanvasIdleContent::Stream && idle.streamId == id)
                refs.append({QStringLiteral("canvasIdle"), canvas->name(), QStringLiteral("primary"), {}});
            if (idle.backupKind == CanvasIdleContent::Stream && idle.backupStreamId == id)
                refs.append({QStringLiteral("canvasIdle"), canvas->name(), QStringLiteral("backup"), {}});
        }
    }
    return refs;
}

QString BaseContentController::activeContent(const QString &canvasId) const
{
    return m_mirror.value(canvasId).first;
}

bool BaseContentController::isVisible(const QString &canvasId) const
{
    return m_mirror.value(canvasId).second;
}

void BaseContentController::usageChanged() const
{
    if (onUsageChanged)
        onUsageChanged();
}
