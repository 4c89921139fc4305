#include "modules/control/config/ControllerConfigManager.h"

ControllerConfigManager::ControllerConfigManager(QObject *parent)
    : QObject(parent)
{
}
