#pragma once

#include "modules/audio/runtime/AudioManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's audio manager as the singleton AudioManager of App.Audio. The
// root sets s_instance in its Audio step and clears it before the object
// goes away.
class AudioManagerForeign
{
    Q_GADGET
    QML_FOREIGN(AudioManager)
    QML_NAMED_ELEMENT(AudioManager)
    QML_SINGLETON

public:
    static AudioManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static AudioManager *s_instance;
};
