#pragma once

#include "modules/outputs/viewmodels/FoundHardwareViewModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's FoundHardwareViewModel as the singleton FoundHardware of App.Outputs. The root
// sets s_instance in its Video step and clears it before the object goes away.
class FoundHardwareViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(FoundHardwareViewModel)
    QML_NAMED_ELEMENT(FoundHardware)
    QML_SINGLETON

public:
    static FoundHardwareViewModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static FoundHardwareViewModel *s_instance;
};
