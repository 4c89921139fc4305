#pragma once

#include "modules/core/logging/LoggingModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The application's log model as the singleton LogModel of App.Core. The
// start-up manager sets s_instance and clears it before the model goes away.
class LogModelForeign
{
    Q_GADGET
    QML_FOREIGN(LoggingModel)
    QML_NAMED_ELEMENT(LogModel)
    QML_SINGLETON

public:
    static LoggingModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static LoggingModel *s_instance;
};
