#pragma once

#include "modules/video/config/SurfaceConfigManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's LED surface editing front as the singleton SurfaceConfig of App.Video. The
// root sets s_instance in its Video step and clears it before the object
// goes away.
class SurfaceConfigForeign
{
    Q_GADGET
    QML_FOREIGN(SurfaceConfigManager)
    QML_NAMED_ELEMENT(SurfaceConfig)
    QML_SINGLETON

public:
    static SurfaceConfigManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static SurfaceConfigManager *s_instance;
};
