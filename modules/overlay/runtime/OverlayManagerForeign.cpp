#include "modules/overlay/runtime/OverlayManagerForeign.h"

#include <QJSEngine>

OverlayManager *OverlayManagerForeign::s_instance = nullptr;

OverlayManager *OverlayManagerForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
