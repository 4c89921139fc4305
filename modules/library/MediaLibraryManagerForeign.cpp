#include "modules/library/MediaLibraryManagerForeign.h"

#include <QJSEngine>

MediaLibraryManager *MediaLibraryManagerForeign::s_instance = nullptr;

MediaLibraryManager *MediaLibraryManagerForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The manager belongs to the composition root; no engine may delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
