#pragma once

#include "modules/outputs/viewmodels/PatchViewModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's PatchViewModel as the singleton Patch of App.Outputs. The root
// sets s_instance in its Video step and clears it before the object goes away.
class PatchViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(PatchViewModel)
    QML_NAMED_ELEMENT(Patch)
    QML_SINGLETON

public:
    static PatchViewModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static PatchViewModel *s_instance;
};
