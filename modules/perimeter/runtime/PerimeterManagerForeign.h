#pragma once

#include "modules/perimeter/runtime/PerimeterManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's PerimeterManager as the singleton PerimeterManager of App.Perimeter. The root
// sets s_instance in its Sequences step and clears it before the object goes away.
class PerimeterManagerForeign
{
    Q_GADGET
    QML_FOREIGN(PerimeterManager)
    QML_NAMED_ELEMENT(PerimeterManager)
    QML_SINGLETON

public:
    static PerimeterManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static PerimeterManager *s_instance;
};
