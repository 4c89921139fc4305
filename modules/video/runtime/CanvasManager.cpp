#include "modules/video/runtime/CanvasManager.h"

CanvasManager::CanvasManager(QObject *parent)
    : QObject(parent)
{
}

bool CanvasManager::isCanvasShown(const QString &canvasId) const
{
    Q_UNUSED(canvasId);
    return false;
}

void CanvasManager::setCanvasShown(const QString &canvasId, bool visible)
{
    Q_UNUSED(canvasId);
    Q_UNUSED(visible);
}
