#pragma once

#include "modules/streams/runtime/StreamStripModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's StreamStripModel as the singleton StreamStrip of App.Streams. The root
// sets s_instance in its Video step and clears it before the object goes away.
class StreamStripForeign
{
    Q_GADGET
    QML_FOREIGN(StreamStripModel)
    QML_NAMED_ELEMENT(StreamStrip)
    QML_SINGLETON

public:
    static StreamStripModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static StreamStripModel *s_instance;
};
