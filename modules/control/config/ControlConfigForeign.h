#pragma once

#include "modules/control/config/ControllerConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's ControllerConfigManager as the singleton ControlConfig of App.Control. The root
// sets s_instance in its Controllers step and clears it before the object goes away.
class ControlConfigForeign
{
    Q_GADGET
    QML_FOREIGN(ControllerConfigManager)
    QML_NAMED_ELEMENT(ControlConfig)
    QML_SINGLETON

public:
    static ControllerConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static ControllerConfigManager *s_instance;
};
