#include "modules/control/config/ControlConfigForeign.h"

#include <QJSEngine>

ControllerConfigManager *ControlConfigForeign::s_instance = nullptr;

ControllerConfigManager *ControlConfigForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
