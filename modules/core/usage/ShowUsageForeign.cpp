#include "modules/core/usage/ShowUsageForeign.h"

#include <QJSEngine>

ShowUsageIndex *ShowUsageForeign::s_instance = nullptr;

ShowUsageIndex *ShowUsageForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The index belongs to the composition root; the engine must never delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
