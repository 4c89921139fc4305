#include "modules/svlimport/viewmodels/SvlImportForeign.h"

#include <QJSEngine>

SvlImportViewModel *SvlImportForeign::s_instance = nullptr;

SvlImportViewModel *SvlImportForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
