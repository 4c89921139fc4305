#pragma once

#include "modules/core/secrets/IKeychain.h"

#include <QByteArray>
#include <QHash>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>

// The application's secret store: every entry in memory and on disk in one
// sealed file, whose key is the only item this store keeps in the system
// keychain ("safe-storage-key", held by `keychain`).
//
// The first operation loads the key, once per process. With a usable key the
// store is open and each change rewrites the file. Without one (the key could
// not be read, minted or stored), or when the file is there but cannot be
// read, it is unavailable: reads answer Failed, so no caller takes a secret it
// still holds on disk for one that is missing, and nothing is written.
//
// Every console of this user shares the file, whatever its data folder. So
// each change is made under an advisory lock beside the file (its name plus
// ".lock"), on what the file holds at that moment: what another console saved
// since this one last looked is read first and kept. Reads, too, take up what
// another console saved.
//
// GUI thread only. `keychain` is not owned and must outlive this store.
class SafeStorage final : public IKeychain
{
public:
    static constexpr char kKeyItem[] = "safe-storage-key";
    static constexpr char kFileName[] = "safe-storage.sealed";
    // A file no key opens is kept under its name plus this suffix, and a
    // number (".1", ".2", ...) when earlier ones are still there.
    static constexpr char kOrphanSuffix[] = ".orphaned";
    static constexpr char kLockSuffix[] = ".lock";
    // How long a change waits for another console's change to the file.
    static constexpr int kLockWaitMs = 2000;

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
    // The file as it is on disk now.
    struct SealedFile
    {
        enum State { Missing, Unreadable, TooLarge, Present };
        State state = Missing;
        // At most one byte over the size limit.
        QByteArray bytes;
        qint64 size = 0;
        QString error;
    };

    QCoro::Task<> ensureLoaded();
    QCoro::Task<> load();
    QCoro::Task<> mintKey();
    bool moveAsideUnopenableFile();
    SealedFile readSealedFile() const;
    // The entries of the file; sets the store unavailable when the file is
    // there but cannot be read, and moves aside one no key opens.
    QHash<QString, QString> valuesOf(const SealedFile &file);
    void takeUpOtherWrites();
    bool change(const std::function<void(QHash<QString, QString> &)> &edit);
    bool persist();
    bool hasUsableKey() const;
    void becomeUnavailable();

    IKeychain &m_keychain;
    const QString m_path;
    QByteArray m_key;
    QHash<QString, QString> m_values;
    // The file's bytes as this process last read or wrote them (empty: no
    // file); a file that differs was written by another console since.
    QByteArray m_fileBytes;
    bool m_loaded = false;
    std::shared_ptr<QPromise<void>> m_loading;
    bool m_warnedNoKey = false;
};
