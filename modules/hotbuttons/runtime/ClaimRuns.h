#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace claim_runs {

// Runs fn one turn later on the object's thread, and only when condition
// still holds then: a reaction to a show report is dropped when what it
// reacts to has changed in between. Nothing runs when the object is gone.
inline void later(QObject *object, std::function<bool()> condition, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        object,
        [condition = std::move(condition), fn = std::move(fn)] {
            if (condition && condition())
                fn();
        },
        Qt::QueuedConnection);
}

} // namespace claim_runs
