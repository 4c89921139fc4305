#pragma once

#include <QString>
#include <QtGlobal>

// What one read of the secret store found. `value` is set only for Found.
struct ReadOutcome
{
    enum class Status : qint32 {
        Found = 0,
        NotFound = 1,
        // The store could not answer: the caller must not take it as "nothing
        // stored", or it would ask the operator for a secret it still holds.
        Failed = 2,
    };

    QString value;
    Status status = Status::NotFound;
};
