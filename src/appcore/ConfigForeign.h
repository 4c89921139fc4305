#pragma once

#include "modules/core/config/ConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The configuration manager as the singleton Config of App.Core. The start-up
// manager sets s_instance once the stores are handed over and clears it
// before the manager goes away.
class ConfigForeign
{
    Q_GADGET
    QML_FOREIGN(ConfigManager)
    QML_NAMED_ELEMENT(Config)
    QML_SINGLETON

public:
    static ConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static ConfigManager *s_instance;
};
