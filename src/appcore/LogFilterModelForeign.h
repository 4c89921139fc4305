#pragma once

#include "modules/core/logging/LogFilterProxyModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The Logs view's filter over the log model as the singleton LogFilterModel
// of App.Core. The start-up manager sets s_instance once the filter follows
// the log model and clears it before the filter goes away.
class LogFilterModelForeign
{
    Q_GADGET
    QML_FOREIGN(LogFilterProxyModel)
    QML_NAMED_ELEMENT(LogFilterModel)
    QML_SINGLETON

public:
    static LogFilterProxyModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static LogFilterProxyModel *s_instance;
};
