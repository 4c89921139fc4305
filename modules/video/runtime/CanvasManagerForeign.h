#pragma once

#include "modules/video/runtime/CanvasManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's CanvasManager as the singleton CanvasManager of App.Video. The root
// sets s_instance in its Video step and clears it before the object goes away.
class CanvasManagerForeign
{
    Q_GADGET
    QML_FOREIGN(CanvasManager)
    QML_NAMED_ELEMENT(CanvasManager)
    QML_SINGLETON

public:
    static CanvasManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static CanvasManager *s_instance;
};
