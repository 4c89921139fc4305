#pragma once

#include "modules/core/secrets/IKeychain.h"

#include <QHash>
#include <QPromise>
#include <QString>

#include <memory>

// A keychain in memory that counts its calls and can refuse reads or writes,
// or hold every read until the test releases it.
class InMemoryKeychain final : public IKeychain
{
public:
    QCoro::Task<ReadOutcome> readOutcome(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<bool> writeOutcome(QString key, QString value) override;

    // Reads started from now on wait until releaseReads().
    void holdReads();
    void releaseReads();

    QHash<QString, QString> items;
    bool refuseReads = false;
    bool refuseWrites = false;
    int reads = 0;
    int writes = 0;

private:
    std::shared_ptr<QPromise<void>> m_gate;
};
