#include "modules/video/runtime/GpuHealthForeign.h"

#include <QJSEngine>

GpuHealth *GpuHealthForeign::s_instance = nullptr;

GpuHealth *GpuHealthForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The monitor belongs to the start-up code; the engine must never delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
