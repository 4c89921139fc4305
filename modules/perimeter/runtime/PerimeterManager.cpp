#include "modules/perimeter/runtime/PerimeterManager.h"

PerimeterManager::PerimeterManager(QObject *parent)
    : QObject(parent)
{
}
