#include "modules/core/secrets/KeychainAccess.h"

#include "modules/core/secrets/SecretsLogging.h"

#include <qt6keychain/keychain.h>

#include <utility>

namespace {

// Jobs are deleted by their finished handlers, not by the library, so a
// handler can still read the job's results.
template<typename Job>
Job *newJob(KeychainAccess *owner, const QString &key)
{
    auto *job = new Job(keychainServiceFor(owner->serviceBase(), key), owner);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

QString keychainServiceFor(const QString &serviceBase, const QString &key)
{
    return serviceBase + QLatin1Char('.') + key;
}

KeychainAccess::KeychainAccess(const QString &serviceBase, QObject *parent)
    : QObject(parent)
    , m_serviceBase(serviceBase)
{
}

void KeychainAccess::storeData(const QString &key, const QString &value, DoneCallback callback)
{
    auto *job = newJob<QKeychain::WritePasswordJob>(this, key);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this,
            [key, callback = std::move(callback)](QKeychain::Job *finished) {
                const bool stored = finished->error() == QKeychain::NoError;
                if (!stored)
                    qCWarning(svlCoreSecrets) << "Keychain write error for key" << key << ":" << finished->errorString();
                finished->deleteLater();
                if (callback)
                    callback(stored);
            });
    job->start();
}

void KeychainAccess::readData(const QString &key, ReadCallback callback)
{
    Q_ASSERT(callback);
    auto *job = newJob<QKeychain::ReadPasswordJob>(this, key);
    connect(job, &QKeychain::Job::finished, this,
            [key, callback = std::move(callback)](QKeychain::Job *finished) {
                ReadOutcome outcome;
                if (finished->error() == QKeychain::EntryNotFound) {
                    qCDebug(svlCoreSecrets) << "Keychain has no entry for key" << key;
                    outcome.status = ReadOutcome::Status::NotFound;
                } else if (finished->error() != QKeychain::NoError) {
                    qCWarning(svlCoreSecrets) << "Keychain read error for key" << key << ":" << finished->errorString();
                    outcome.status = ReadOutcome::Status::Failed;
                } else {
                    outcome.value = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
                    outcome.status = ReadOutcome::Status::Found;
                }
                finished->deleteLater();
                if (callback)
                    callback(outcome);
            });
    job->start();
}

void KeychainAccess::deleteData(const QString &key, DoneCallback callback)
{
    auto *job = newJob<QKeychain::DeletePasswordJob>(this, key);
    connect(job, &QKeychain::Job::finished, this,
            [key, callback = std::move(callback)](QKeychain::Job *finished) {
                const bool deleted = finished->error() == QKeychain::NoError;
                if (deleted)
                    qCDebug(svlCoreSecrets) << "Keychain data deleted for key" << key;
                else
                    qCWarning(svlCoreSecrets) << "Keychain delete error for key" << key << ":" << finished->errorString();
                finished->deleteLater();
                if (callback)
                    callback(deleted);
            });
    job->start();
}
