#pragma once

#include "modules/core/secrets/ReadOutcome.h"

#include <QCoroTask>
#include <QString>

// The application's asynchronous secret store. Every task is awaited on the
// GUI thread. Keys and values are taken by value because the tasks outlive
// the caller's expression.
class IKeychain
{
public:
    virtual ~IKeychain() = default;

    virtual QCoro::Task<ReadOutcome> readOutcome(QString key) = 0;
    // Finishes once the store has handled the value; it does not say whether
    // storing it worked. Callers that must know use writeOutcome().
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // True when an entry was removed.
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Like write(), and true only once the value is really stored.
    virtual QCoro::Task<bool> writeOutcome(QString key, QString value) = 0;

protected:
    IKeychain() = default;
    IKeychain(const IKeychain &) = delete;
    IKeychain &operator=(const IKeychain &) = delete;
};
