#pragma once

#include <QList>
#include <QString>

namespace engine {

// Every problem a routing configuration has, one message each, in the
// order they were found.
struct ValidationResult
{
    bool ok = true; // exactly when `messages` is empty
    QList<QString> messages;
};

} // namespace engine
