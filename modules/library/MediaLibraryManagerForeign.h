#pragma once

#include "modules/library/MediaLibraryManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's media library manager as the singleton
// MediaLibraryManager of App.Library. The root sets s_instance once the
// manager is built and clears it before the manager goes away.
class MediaLibraryManagerForeign
{
    Q_GADGET
    QML_FOREIGN(MediaLibraryManager)
    QML_NAMED_ELEMENT(MediaLibraryManager)
    QML_SINGLETON

public:
    static MediaLibraryManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static MediaLibraryManager *s_instance;
};
