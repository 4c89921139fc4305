#pragma once

#include "modules/audio/config/AudioConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's audio configuration as the singleton AudioConfig of App.Audio. The
// root sets s_instance in its Audio step and clears it before the object
// goes away.
class AudioConfigForeign
{
    Q_GADGET
    QML_FOREIGN(AudioConfigManager)
    QML_NAMED_ELEMENT(AudioConfig)
    QML_SINGLETON

public:
    static AudioConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static AudioConfigManager *s_instance;
};
