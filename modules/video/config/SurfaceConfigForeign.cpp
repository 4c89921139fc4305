#include "modules/video/config/SurfaceConfigForeign.h"

#include <QJSEngine>

SurfaceConfigManager *SurfaceConfigForeign::s_instance = nullptr;

SurfaceConfigManager *SurfaceConfigForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
