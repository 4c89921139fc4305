#pragma once

#include "modules/library/work/LibraryWorkService.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's library work service as the singleton
// LibraryWorkService of App.Library. The root sets s_instance once the
// service is built and clears it before the service goes away.
class LibraryWorkServiceForeign
{
    Q_GADGET
    QML_FOREIGN(LibraryWorkService)
    QML_NAMED_ELEMENT(LibraryWorkService)
    QML_SINGLETON

public:
    static LibraryWorkService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static LibraryWorkService *s_instance;
};
