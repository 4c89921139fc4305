#include "modules/core/secrets/SafeStorage.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/secrets/SealedBlob.h"
#include "modules/core/secrets/SecretsLogging.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <exception>
#include <utility>

namespace {

// The store's name in its log lines.
constexpr char kStoreName[] = "SafeStorage";

QString keyItem()
{
    return QString::fromLatin1(SafeStorage::kKeyItem);
}

QString lockPathOf(const QString &storePath)
{
    return storePath + QLatin1String(SafeStorage::kLockSuffix);
}

// Another console holds the lock only for the few milliseconds of its own
// change; one that died holding it is recognised by its process id.
bool takeFileLock(QLockFile &lock, const QString &storePath)
{
    QDir().mkpath(QFileInfo(storePath).absolutePath());
    if (lock.tryLock(SafeStorage::kLockWaitMs))
        return true;
    qCWarning(svlCoreSecrets) << kStoreName << "cannot lock" << lockPathOf(storePath)
                              << "; another console may be changing the store";
    return false;
}

} // namespace

SafeStorage::SafeStorage(IKeychain &keychain, QString path)
    : m_keychain(keychain)
    , m_path(std::move(path))
{
}

QString SafeStorage::defaultPath()
{
    return ConfigManager::defaultStorageLocation() + QLatin1Char('/') + QLatin1String(kFileName);
}

QCoro::Task<ReadOutcome> SafeStorage::readOutcome(QString key)
{
    co_await ensureLoaded();
    if (hasUsableKey()) {
        QLockFile lock(lockPathOf(m_path));
        // Without the lock this answers from what it last saw.
        if (takeFileLock(lock, m_path))
            takeUpOtherWrites();
    }
    if (!hasUsableKey())
        co_return ReadOutcome{QString(), ReadOutcome::Status::Failed};
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        co_return ReadOutcome{QString(), ReadOutcome::Status::NotFound};
    co_return ReadOutcome{found.value(), ReadOutcome::Status::Found};
}

QCoro::Task<> SafeStorage::write(QString key, QString value)
{
    co_await writeOutcome(std::move(key), std::move(value));
}

QCoro::Task<bool> SafeStorage::writeOutcome(QString key, QString value)
{
    co_await ensureLoaded();
    co_return change([&](QHash<QString, QString> &values) { values.insert(key, value); });
}

QCoro::Task<bool> SafeStorage::remove(QString key)
{
    co_await ensureLoaded();
    bool removed = false;
    change([&](QHash<QString, QString> &values) { removed = values.remove(key) > 0; });
    co_return removed;
}

bool SafeStorage::change(const std::function<void(QHash<QString, QString> &)> &edit)
{
    if (!hasUsableKey()) {
        edit(m_values);
        return persist();
    }
    QLockFile lock(lockPathOf(m_path));
    if (!takeFileLock(lock, m_path)) {
        // Kept in memory like any change that could not be saved.
        edit(m_values);
        return false;
    }
    // Read again under the lock, so the change lands on what is there now
    // and no console drops what another one saved.
    takeUpOtherWrites();
    edit(m_values);
    return persist();
}

void SafeStorage::takeUpOtherWrites()
{
    const SealedFile file = readSealedFile();
    if (file.state != SealedFile::Unreadable && file.bytes == m_fileBytes)
        return;
    m_values = valuesOf(file);
}

bool SafeStorage::hasUsableKey() const
{
    return m_key.size() == sealed::kKeyBytes;
}

void SafeStorage::becomeUnavailable()
{
    m_key.clear();
    m_values.clear();
}

QCoro::Task<> SafeStorage::ensureLoaded()
{
    if (m_loaded)
        co_return;
    if (m_loading) {
        const QFuture<void> pending = m_loading->future();
        if (!pending.isFinished() && !pending.isCanceled())
            co_await qCoro(pending).waitForFinished();
        co_return;
    }

    const auto promise = std::make_shared<QPromise<void>>();
    m_loading = promise;
    promise->start();
    try {
        co_await load();
    } catch (const std::exception &error) {
        qCCritical(svlCoreSecrets) << kStoreName << "load failed:" << error.what();
    }
    m_loaded = true;
    promise->finish();
    m_loading.reset();
}

QCoro::Task<> SafeStorage::load()
{
    const ReadOutcome item = co_await m_keychain.readOutcome(keyItem());
    switch (item.status) {
    case ReadOutcome::Status::Found: {
        const QByteArray decoded = QByteArray::fromBase64(item.value.toLatin1());
        if (decoded.size() == sealed::kKeyBytes) {
            m_key = decoded;
            QLockFile lock(lockPathOf(m_path));
            // Reading alone is safe without the lock (every save is one
            // rename); the lock keeps a set-aside from crossing a change.
            takeFileLock(lock, m_path);
            m_values = valuesOf(readSealedFile());
            if (hasUsableKey()) {
                qCInfo(svlCoreSecrets) << kStoreName << "opened with the keychain key;" << m_values.size()
                                       << "values read from" << m_path;
            }
            co_return;
        }
        qCInfo(svlCoreSecrets) << kStoreName << "key item is corrupt (decoded to" << decoded.size()
                               << "bytes, expected" << sealed::kKeyBytes
                               << "); minting a new key and discarding the unopenable store" << m_path;
        break;
    }
    case ReadOutcome::Status::Failed:
        qCCritical(svlCoreSecrets) << kStoreName
                                   << "key could not be read (denied/cancelled keychain prompt, or a locked "
                                      "keychain). Leaving the key item and"
                                   << m_path << "untouched."
                                   << "Its values are unavailable until this process ends;"
                                   << "the next launch recovers them.";
        becomeUnavailable();
        co_return;
    case ReadOutcome::Status::NotFound:
        qCInfo(svlCoreSecrets) << "No" << kStoreName << "key in the keychain (first run); minting one."
                               << "Store" << m_path
                               << (QFileInfo::exists(m_path) ? "exists but cannot be opened and is discarded"
                                                             : "does not exist yet");
        break;
    }
    co_await mintKey();
}

QCoro::Task<> SafeStorage::mintKey()
{
    // A Secret Service that was reset, or another one, answers "no key item"
    // for a file whose key still exists elsewhere: keep its bytes rather than
    // delete them. Until the file is out of the way nothing may be written
    // over it.
    {
        QLockFile lock(lockPathOf(m_path));
        takeFileLock(lock, m_path);
        if (!moveAsideUnopenableFile()) {
            becomeUnavailable();
            co_return;
        }
    }

    QByteArray fresh;
    try {
        fresh = sealed::randomBytes(sealed::kKeyBytes);
    } catch (const std::exception &error) {
        qCCritical(svlCoreSecrets) << "Failed to mint a" << kStoreName << "key:" << error.what();
        becomeUnavailable();
        co_return;
    }

    // Only a key the keychain really holds may seal the file: under a key
    // that is gone at the next start, every secret written now would be lost.
    const bool stored = co_await m_keychain.writeOutcome(keyItem(), QString::fromLatin1(fresh.toBase64()));
    if (!stored) {
        qCCritical(svlCoreSecrets) << kStoreName
                                   << "could not store its new key in the keychain; it is unavailable until this "
                                      "process ends and writes nothing to"
                                   << m_path;
        becomeUnavailable();
        co_return;
    }
    m_key = fresh;
    m_values.clear();
}

bool SafeStorage::moveAsideUnopenableFile()
{
    if (!QFileInfo::exists(m_path))
        return true;

    // Never over an earlier copy: each may be the only one of its secrets.
    const QString base = m_path + QLatin1String(kOrphanSuffix);
    QString orphan = base;
    for (int n = 1; QFileInfo::exists(orphan) || QFileInfo(orphan).isSymLink(); ++n)
        orphan = base + QLatin1Char('.') + QString::number(n);
    QFile file(m_path);
    if (!file.rename(orphan)) {
        qCCritical(svlCoreSecrets) << kStoreName << "cannot move" << m_path << "aside to" << orphan << ":"
                                   << file.errorString() << "; leaving it untouched and writing nothing";
        return false;
    }
    qCWarning(svlCoreSecrets) << kStoreName << "moved the store it cannot open" << m_path << "aside to" << orphan;
    m_fileBytes.clear();
    return true;
}

SafeStorage::SealedFile SafeStorage::readSealedFile() const
{
    SealedFile file;
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return file;
    file.size = info.size();
    QFile reader(m_path);
    if (!info.isFile() || !reader.open(QIODevice::ReadOnly)) {
        file.state = SealedFile::Unreadable;
        file.error = info.isDir() ? QStringLiteral("it is a folder") : reader.errorString();
        return file;
    }
    // One byte over the cap is enough for unseal to refuse a file that grew.
    file.bytes = reader.read(sealed::kMaxBlobBytes + 1);
    file.state = file.size > sealed::kMaxBlobBytes ? SealedFile::TooLarge : SealedFile::Present;
    return file;
}

QHash<QString, QString> SafeStorage::valuesOf(const SealedFile &file)
{
    switch (file.state) {
    case SealedFile::Missing:
        m_fileBytes.clear();
        return {};
    case SealedFile::Unreadable:
        // Its secrets may be fine; only this process cannot get at them.
        // Writing over it would lose them all.
        qCCritical(svlCoreSecrets) << "Cannot open" << kStoreName << m_path << ":" << file.error
                                   << "; its values are unavailable and the file is left untouched";
        becomeUnavailable();
        return {};
    case SealedFile::TooLarge:
        qCWarning(svlCoreSecrets) << kStoreName << m_path << "is implausibly large" << file.size
                                  << "bytes; discarding";
        // Remembered like any file, so one that stays this large is reported
        // once, not at every operation.
        m_fileBytes = file.bytes;
        return {};
    case SealedFile::Present:
        break;
    }

    m_fileBytes = file.bytes;
    const std::optional<QByteArray> plaintext = sealed::unseal(m_key, file.bytes);
    if (!plaintext) {
        // Another keyring (a reset or different secret service) holds another
        // key: the file may still open with the right one, so it is kept aside
        // rather than deleted.
        qCWarning(svlCoreSecrets) << kStoreName << "failed authentication; discarding" << m_path;
        if (!moveAsideUnopenableFile())
            becomeUnavailable();
        return {};
    }

    const QJsonDocument document = QJsonDocument::fromJson(*plaintext);
    const QJsonObject object = document.object();
    QHash<QString, QString> values;
    for (auto member = object.constBegin(); member != object.constEnd(); ++member)
        values.insert(member.key(), member.value().toString());
    return values;
}

bool SafeStorage::persist()
{
    if (!hasUsableKey()) {
        if (!m_warnedNoKey) {
            m_warnedNoKey = true;
            qCWarning(svlCoreSecrets) << kStoreName << "has no usable key; not persisting" << m_path
                                      << "for the rest of this session";
        }
        return false;
    }

    QJsonObject object;
    for (auto entry = m_values.constBegin(); entry != m_values.constEnd(); ++entry)
        object.insert(entry.key(), entry.value());
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);

    QByteArray blob;
    try {
        blob = sealed::seal(m_key, text);
    } catch (const std::exception &error) {
        qCCritical(svlCoreSecrets) << "Failed to seal" << kStoreName << m_path << ":" << error.what();
        return false;
    }
    if (blob.size() > sealed::kMaxBlobBytes) {
        qCCritical(svlCoreSecrets) << "Sealed" << kStoreName << "would be" << blob.size() << "bytes, over"
                                   << sealed::kMaxBlobBytes << "; refusing to write" << m_path;
        return false;
    }

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(svlCoreSecrets) << "Cannot write" << kStoreName << m_path << ":" << file.errorString();
        return false;
    }
    // Owner-only before any byte is written, not just at the rename.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(blob);
    if (!file.commit()) {
        qCWarning(svlCoreSecrets) << "Cannot commit" << kStoreName << m_path << ":" << file.errorString();
        return false;
    }
    m_fileBytes = blob;
    return true;
}
