#pragma once

#include "modules/outputs/config/PhysicalOutputRegistry.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's physical output registry as the singleton Outputs
// of App.Outputs. The root sets s_instance and clears it before the object
// goes away.
class PhysicalOutputRegistryForeign
{
    Q_GADGET
    QML_FOREIGN(PhysicalOutputRegistry)
    QML_NAMED_ELEMENT(Outputs)
    QML_SINGLETON

public:
    static PhysicalOutputRegistry *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static PhysicalOutputRegistry *s_instance;
};
