#pragma once

#include <QJSEngine>

// What every singleton wrapper's create() answers: the published object,
// marked as owned by the program each time it is asked, so that no
// user-interface engine ever deletes it. Null while nothing is published.
template <typename T>
T *programOwned(T *instance)
{
    if (instance)
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}
