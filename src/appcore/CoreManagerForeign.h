#pragma once

#include "modules/core/runtime/CoreManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The core manager as the singleton CoreManager of App.Core. The start-up
// manager sets s_instance once the active venue is known and clears it
// before the manager goes away.
class CoreManagerForeign
{
    Q_GADGET
    QML_FOREIGN(CoreManager)
    QML_NAMED_ELEMENT(CoreManager)
    QML_SINGLETON

public:
    static CoreManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static CoreManager *s_instance;
};
