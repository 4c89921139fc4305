#include "modules/overlay/runtime/OverlayManager.h"

OverlayManager::OverlayManager(QObject *parent)
    : QObject(parent)
{
}
