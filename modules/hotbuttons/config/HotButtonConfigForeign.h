#pragma once

#include "modules/hotbuttons/config/HotButtonConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's hot-button grid configuration as the singleton HotButtonConfig of
// App.HotButtons. The root sets s_instance in its HotButtons step and clears
// it before the object goes away.
class HotButtonConfigForeign
{
    Q_GADGET
    QML_FOREIGN(HotButtonConfigManager)
    QML_NAMED_ELEMENT(HotButtonConfig)
    QML_SINGLETON

public:
    static HotButtonConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static HotButtonConfigManager *s_instance;
};
