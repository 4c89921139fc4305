#pragma once

#include "modules/video/config/CanvasConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's canvas configuration as the singleton CanvasConfig of App.Video. The
// root sets s_instance in its Video step and clears it before the object
// goes away.
class CanvasConfigForeign
{
    Q_GADGET
    QML_FOREIGN(CanvasConfigManager)
    QML_NAMED_ELEMENT(CanvasConfig)
    QML_SINGLETON

public:
    static CanvasConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static CanvasConfigManager *s_instance;
};
