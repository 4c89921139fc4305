#pragma once

#include "modules/core/secrets/IKeychain.h"

#include <QByteArray>
#include <QHash>
#include <QPromise>
#include <QString>

#include <memory>

// The application's secret store: every entry in memory and on disk in one
// sealed file, whose key is the only item this store keeps in the system
// keychain ("safe-storage-key", held by `keychain`).
//
// The first operation loads the key and the file, once per process; every
// later one works on that state. With a usable key the store is open and
// each change rewrites the file. Without one (the key could not be read,
// minted or stored) it is unavailable: reads answer Failed, so no caller
// takes a secret it still holds on disk for one that is missing, and nothing
// is written.
//
// GUI thread only. `keychain` is not owned and must outlive this store.
class SafeStorage final : public IKeychain
{
public:
    static constexpr char kKeyItem[] = "safe-storage-key";
    static constexpr char kFileName[] = "safe-storage.sealed";
    // A file whose key is gone is kept under its name plus this suffix.
    static constexpr char kOrphanSuffix[] = ".orphaned";

    SafeStorage(IKeychain &keychain, QString path);

    // The sealed file in the per-user application data folder, which does not
    // follow --data-dir.
    static QString defaultPath();

    QCoro::Task<ReadOutcome> readOutcome(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    // True when the change reached the file.
    QCoro::Task<bool> writeOutcome(QString key, QString value) override;

private:
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> load();
    QCoro::Task<> mintKey();
    bool moveAsideUnopenableFile();
    QHash<QString, QString> readFile();
    bool persist();
    bool hasUsableKey() const;
    void becomeUnavailable();

    IKeychain &m_keychain;
    const QString m_path;
    QByteArray m_key;
    QHash<QString, QString> m_values;
    bool m_loaded = false;
    std::shared_ptr<QPromise<void>> m_loading;
    bool m_warnedNoKey = false;
};
