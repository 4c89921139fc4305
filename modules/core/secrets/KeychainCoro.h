#pragma once

#include "modules/core/secrets/IKeychain.h"
#include "modules/core/secrets/KeychainAccess.h"

// The application's keychain service base: every entry's service name starts
// with it.
inline constexpr char kKeychainServiceBase[] = "com.ostrel.halvorix";

// The system keychain as an IKeychain: one keychain entry per key. Its tasks
// finish when the keychain job has finished, so a caller that awaits a write
// knows the job is done, and writeOutcome() tells it whether the keychain
// accepted the value.
class KeychainCoro final : public IKeychain
{
public:
    explicit KeychainCoro(const QString &serviceBase);

    QCoro::Task<ReadOutcome> readOutcome(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<bool> writeOutcome(QString key, QString value) override;

private:
    KeychainAccess m_access;
};
