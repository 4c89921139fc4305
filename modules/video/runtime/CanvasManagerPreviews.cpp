// Live thumbnails of canvases inside items of the user interface. A preview
// never renders the canvas itself: it shows the production's compositor
// through a texture view, and the compositor user it holds is given back
// only once the hosting window can no longer sample the view's texture.
#include "modules/video/runtime/CanvasManager.h"

#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/ProgramTextureView.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

const QChar kSlotSeparator(0x1f);

} // namespace

QString CanvasManager::previewKey(const QString &canvasId, const QString &slot)
{
    return slot.isEmpty() ? canvasId : canvasId + kSlotSeparator + slot;
}

QString CanvasManager::canvasOfPreviewKey(const QString &key)
{
    const qsizetype at = key.indexOf(kSlotSeparator);
    return at < 0 ? key : key.left(at);
}

QQuickItem *CanvasManager::attachPreview(const QString &canvasId, QQuickItem *parent, const QString &slot,
                                         bool presentOnly)
{
    const QString key = previewKey(canvasId, slot);
    if (!parent)
        return nullptr;
    if (const auto it = m_previews.constFind(key); it != m_previews.cend()) {
        if (*it)
            return *it;
        // Its view went with the item that held it: give its user back.
        detachPreview(canvasId, slot);
    }

    const QString group = primaryGroupFor(canvasId);
    const CanvasData *canvas = canvasById(canvasId);
    CanvasCompositor *compositor = acquireCompositor(canvasId, group, canvas ? canvas->parameterisation() : 0);
    if (!compositor)
        return nullptr;
    // After the new acquire, so a detach and attach of one key never closes
    // the compositor in between.
    flushPendingPreviewRelease(key);

    auto *view = new ProgramTextureView(compositor, parent);
    view->setFitMode(programimage::OutputFit::Fit);
    view->setContentSize(canvas ? canvas->outputRasterSize() : QSize(-1, -1));
    view->setProviderOnly(presentOnly);
    view->update();

    view->setSize(parent->size());
    connect(parent, &QQuickItem::widthChanged, view, [view, parent] { view->setWidth(parent->width()); });
    connect(parent, &QQuickItem::heightChanged, view, [view, parent] { view->setHeight(parent->height()); });

    m_previews.insert(key, view);
    m_previewGroups.insert(key, group);

    if (CanvasRenderer *renderer = compositor->canvasRendererItem()) {
        renderer->setClockService(clockService());
        wireContentQueues(canvasId, renderer, group);
        wireDeviceTextureLimit(renderer);
    }
    refreshCanvasLayers(canvasId);
    applyPresentationRate(canvasId, group);
    return view;
}

void CanvasManager::detachPreview(const QString &canvasId, const QString &slot)
{
    const QString key = previewKey(canvasId, slot);
    const auto it = m_previews.find(key);
    if (it == m_previews.end())
        return;
    // The user interface may already have deleted the view with its parent.
    QPointer<ProgramTextureView> view = it.value();
    m_previews.erase(it);
    QPointer<QQuickWindow> window = view ? view->window() : nullptr;
    if (view) {
        view->setParentItem(nullptr);
        delete view.data();
    }

    const QString group = m_previewGroups.take(key);
    m_pendingPreviewReleases.insert(key, group);

    // The window's render thread may still sample the view's texture until
    // its next synchronisation. A window destroyed first never synchronises
    // again and holds nothing any more: that releases at once.
    QList<QMetaObject::Connection> &watch = m_pendingReleaseSignals[key];
    if (window && window->isExposed()) {
        watch << connect(
            window, &QQuickWindow::afterSynchronizing, this, [this, key] { flushPendingPreviewRelease(key); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        watch << connect(window, &QObject::destroyed, this, [this, key] { flushPendingPreviewRelease(key); });
        window->update();
    } else {
        QMetaObject::invokeMethod(this, [this, key] { flushPendingPreviewRelease(key); }, Qt::QueuedConnection);
    }
    applyPresentationRate(canvasId, group);
}

void CanvasManager::flushPendingPreviewRelease(const QString &key)
{
    const auto it = m_pendingPreviewReleases.find(key);
    if (it == m_pendingPreviewReleases.end())
        return;
    const QString group = it.value();
    m_pendingPreviewReleases.erase(it);
    // Whichever of synchronisation and destruction comes second must not
    // flush a later release of the same key.
    for (const QMetaObject::Connection &connection : m_pendingReleaseSignals.take(key))
        disconnect(connection);
    const QString canvasId = canvasOfPreviewKey(key);
    releaseCompositor(canvasId, group);
    applyPresentationRate(canvasId, group);
}

void CanvasManager::flushAllPendingPreviewReleases()
{
    const QList<QString> keys = m_pendingPreviewReleases.keys();
    for (const QString &key : keys)
        flushPendingPreviewRelease(key);
}

void CanvasManager::detachAllPreviews(const QString &canvasId)
{
    const QList<QString> keys = m_previews.keys();
    for (const QString &key : keys) {
        if (canvasOfPreviewKey(key) != canvasId)
            continue;
        detachPreview(canvasId, key.mid(canvasId.size() + 1));
    }
}

bool CanvasManager::hasPreviewFor(const QString &canvasId) const
{
    return std::any_of(m_previews.keyBegin(), m_previews.keyEnd(),
                       [&canvasId](const QString &key) { return canvasOfPreviewKey(key) == canvasId; });
}

bool CanvasManager::hasPreviewFor(const QString &canvasId, const QString &group) const
{
    const QString g = productionGroup(group);
    for (auto it = m_previewGroups.cbegin(); it != m_previewGroups.cend(); ++it) {
        if (canvasOfPreviewKey(it.key()) == canvasId && productionGroup(it.value()) == g)
            return true;
    }
    return false;
}

QList<QQuickItem *> CanvasManager::previewsOf(const QString &canvasId) const
{
    QList<QQuickItem *> items;
    for (auto it = m_previews.cbegin(); it != m_previews.cend(); ++it) {
        if (it.value() && canvasOfPreviewKey(it.key()) == canvasId)
            items.append(it.value());
    }
    return items;
}

double CanvasManager::previewTileWidth(double outputAspect) const
{
    constexpr double kHeight = 120;
    if (!(outputAspect > 0))
        return kHeight;
    // std::round takes halves away from zero.
    return std::clamp(std::round(outputAspect * 96), kHeight, 384.0);
}
