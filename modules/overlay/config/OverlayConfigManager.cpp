#include "modules/overlay/config/OverlayConfigManager.h"

OverlayConfigManager::OverlayConfigManager(QObject *parent)
    : QObject(parent)
{
}
