#pragma once

#include "modules/video/runtime/GpuHealth.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The process's GPU health monitor as the singleton GpuHealth of App.Video.
// The start-up code sets s_instance before the first document loads and
// clears it before the monitor goes away.
class GpuHealthForeign
{
    Q_GADGET
    QML_FOREIGN(GpuHealth)
    QML_NAMED_ELEMENT(GpuHealth)
    QML_SINGLETON

public:
    static GpuHealth *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static GpuHealth *s_instance;
};
