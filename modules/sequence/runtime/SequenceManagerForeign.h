#pragma once

#include "modules/sequence/runtime/SequenceManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's SequenceManager as the singleton SequenceManager of App.Sequence. The root
// sets s_instance in its Sequences step and clears it before the object goes away.
class SequenceManagerForeign
{
    Q_GADGET
    QML_FOREIGN(SequenceManager)
    QML_NAMED_ELEMENT(SequenceManager)
    QML_SINGLETON

public:
    static SequenceManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static SequenceManager *s_instance;
};
