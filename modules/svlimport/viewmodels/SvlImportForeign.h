#pragma once

#include "modules/svlimport/viewmodels/SvlImportViewModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's SvlImportViewModel as the singleton SvlImport of App.SvlImport. The root
// sets s_instance in its HotButtons step and clears it before the object goes away.
class SvlImportForeign
{
    Q_GADGET
    QML_FOREIGN(SvlImportViewModel)
    QML_NAMED_ELEMENT(SvlImport)
    QML_SINGLETON

public:
    static SvlImportViewModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static SvlImportViewModel *s_instance;
};
