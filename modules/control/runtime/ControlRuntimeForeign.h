#pragma once

#include "modules/control/runtime/ControlManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's ControlManager as the singleton ControlRuntime of App.Control. The root
// sets s_instance in its Controllers step and clears it before the object goes away.
class ControlRuntimeForeign
{
    Q_GADGET
    QML_FOREIGN(ControlManager)
    QML_NAMED_ELEMENT(ControlRuntime)
    QML_SINGLETON

public:
    static ControlManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static ControlManager *s_instance;
};
