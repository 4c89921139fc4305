#include "modules/control/runtime/ControlRuntimeForeign.h"

#include <QJSEngine>

ControlManager *ControlRuntimeForeign::s_instance = nullptr;

ControlManager *ControlRuntimeForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
