#pragma once

#include "modules/overlay/config/OverlayConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's OverlayConfigManager as the singleton OverlayConfig of App.Overlay. The root
// sets s_instance in its Sequences step and clears it before the object goes away.
class OverlayConfigForeign
{
    Q_GADGET
    QML_FOREIGN(OverlayConfigManager)
    QML_NAMED_ELEMENT(OverlayConfig)
    QML_SINGLETON

public:
    static OverlayConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static OverlayConfigManager *s_instance;
};
