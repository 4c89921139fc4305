#pragma once

#include "modules/core/secrets/ReadOutcome.h"

#include <QObject>
#include <QString>

#include <functional>

// The keychain service name of one entry: the service base, "." and the key.
QString keychainServiceFor(const QString &serviceBase, const QString &key);

// Callback front end to the system keychain's password jobs. Each call starts
// one job and returns at once; the job is a child of this object, so jobs
// still running when it is destroyed go with it and their callbacks never run.
//
// The plaintext fallback of the keychain library stays off: without a working
// system keychain the jobs fail rather than write a secret to disk in clear.
class KeychainAccess : public QObject
{
    Q_OBJECT

public:
    using ReadCallback = std::function<void(const ReadOutcome &)>;
    using DoneCallback = std::function<void(bool)>;

    explicit KeychainAccess(const QString &serviceBase, QObject *parent = nullptr);

    QString serviceBase() const { return m_serviceBase; }

    // The callback, when given, is told whether the value was stored.
    void storeData(const QString &key, const QString &value, DoneCallback callback = {});
    // The callback is required.
    void readData(const QString &key, ReadCallback callback);
    // The callback, when given, is told whether the entry was deleted.
    void deleteData(const QString &key, DoneCallback callback = {});

private:
    const QString m_serviceBase;
};
