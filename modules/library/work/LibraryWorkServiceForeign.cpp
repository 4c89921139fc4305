#include "modules/library/work/LibraryWorkServiceForeign.h"

#include <QJSEngine>

LibraryWorkService *LibraryWorkServiceForeign::s_instance = nullptr;

LibraryWorkService *LibraryWorkServiceForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The service belongs to the composition root; no engine may delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
