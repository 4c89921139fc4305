#pragma once

#include "modules/hotbuttons/runtime/PageManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's page manager as the singleton PageManager of
// App.HotButtons. The root sets s_instance in its HotButtons step and clears
// it before the object goes away.
class PageManagerForeign
{
    Q_GADGET
    QML_FOREIGN(PageManager)
    QML_NAMED_ELEMENT(PageManager)
    QML_SINGLETON

public:
    static PageManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static PageManager *s_instance;
};
