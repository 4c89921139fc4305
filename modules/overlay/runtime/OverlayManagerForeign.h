#pragma once

#include "modules/overlay/runtime/OverlayManager.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's OverlayManager as the singleton OverlayManager of App.Overlay. The root
// sets s_instance in its Sequences step and clears it before the object goes away.
class OverlayManagerForeign
{
    Q_GADGET
    QML_FOREIGN(OverlayManager)
    QML_NAMED_ELEMENT(OverlayManager)
    QML_SINGLETON

public:
    static OverlayManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static OverlayManager *s_instance;
};
