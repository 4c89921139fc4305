#pragma once

#include "modules/proofofplay/runtime/PlayLogger.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's PlayLogger as the singleton PlayLogger of App.ProofOfPlay. The root
// sets s_instance in its Library step and clears it before the object goes away.
class PlayLoggerForeign
{
    Q_GADGET
    QML_FOREIGN(PlayLogger)
    QML_NAMED_ELEMENT(PlayLogger)
    QML_SINGLETON

public:
    static PlayLogger *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static PlayLogger *s_instance;
};
