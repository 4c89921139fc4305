#pragma once

#include "modules/hotbuttons/runtime/HotButtonManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's hot-button manager as the singleton HotButtonManager of
// App.HotButtons. The root sets s_instance in its HotButtons step and clears
// it before the object goes away.
class HotButtonManagerForeign
{
    Q_GADGET
    QML_FOREIGN(HotButtonManager)
    QML_NAMED_ELEMENT(HotButtonManager)
    QML_SINGLETON

public:
    static HotButtonManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static HotButtonManager *s_instance;
};
