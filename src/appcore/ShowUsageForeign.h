#pragma once

#include "modules/core/usage/ShowUsageIndex.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's usage index as the singleton ShowUsage of App.Core.
// The root sets s_instance when it builds the index and clears it before the
// index goes away.
class ShowUsageForeign
{
    Q_GADGET
    QML_FOREIGN(ShowUsageIndex)
    QML_NAMED_ELEMENT(ShowUsage)
    QML_SINGLETON

public:
    static ShowUsageIndex *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static ShowUsageIndex *s_instance;
};
