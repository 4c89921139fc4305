#pragma once

#include "modules/outputs/viewmodels/VenueListViewModel.h"

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The composition root's VenueListViewModel as the singleton Venues of App.Outputs. The root
// sets s_instance in its Video step and clears it before the object goes away.
class VenueListViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(VenueListViewModel)
    QML_NAMED_ELEMENT(Venues)
    QML_SINGLETON

public:
    static VenueListViewModel *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static VenueListViewModel *s_instance;
};
