#include "modules/core/secrets/SafeStorage.h"
#include "modules/core/secrets/SealedBlob.h"

#include "InMemoryKeychain.h"
#include "SecretsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace {

using namespace secrets_test;

const QString kItem = QStringLiteral("safe-storage-key");
const QString kPassphrase = QStringLiteral("srt-passphrase:stream-1");

QString keyItemFor(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

QByteArray sealedJson(const QByteArray &key, const QByteArray &json)
{
    return sealed::seal(key, json);
}

class SafeStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A folder that does not exist yet: the store creates it.
        m_path = m_dir.filePath(QStringLiteral("profile/safe-storage.sealed"));
    }

    // A store as the next start of the application would build it.
    SafeStorage &start()
    {
        m_store.emplace(m_keychain, m_path);
        return *m_store;
    }

    SafeStorage &store() { return *m_store; }

    ReadOutcome read(const QString &key) { return QCoro::waitFor(m_store->readOutcome(key)); }
    void write(const QString &key, const QString &value) { QCoro::waitFor(m_store->write(key, value)); }
    bool remove(const QString &key) { return QCoro::waitFor(m_store->remove(key)); }

    void giveKey(const QByteArray &key) { m_keychain.items.insert(kItem, keyItemFor(key)); }

    // The key the keychain holds now, decoded.
    QByteArray keychainKey() const { return QByteArray::fromBase64(m_keychain.items.value(kItem).toLatin1()); }

    void writeFile(const QByteArray &key, const QJsonObject &entries)
    {
        ASSERT_TRUE(writeBytes(m_path, sealed::seal(key, QJsonDocument(entries).toJson(QJsonDocument::Compact))));
    }

    // The entries of the file on disk, opened with `key`; nothing when it does
    // not open.
    std::optional<QJsonObject> fileEntries(const QByteArray &key) const
    {
        const auto plaintext = sealed::unseal(key, fileBytes(m_path));
        if (!plaintext)
            return std::nullopt;
        return QJsonDocument::fromJson(*plaintext).object();
    }

    QTemporaryDir m_dir{scratchTemplate()};
    QString m_path;
    InMemoryKeychain m_keychain;
    SecretsLog m_log;
    const QByteArray m_key = sealed::randomBytes(32);

private:
    std::optional<SafeStorage> m_store;
};

TEST_F(SafeStorageTest, FirstStartMintsAKeyAndWritesNoFileBeforeTheFirstWrite)
{
    start();
    EXPECT_EQ(read(kPassphrase), notFound());

    const QString item = m_keychain.items.value(kItem);
    EXPECT_EQ(item.size(), 44);
    EXPECT_TRUE(item.endsWith(QLatin1Char('=')) && !item.endsWith(QStringLiteral("==")));
    EXPECT_EQ(keychainKey().size(), 32);
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_EQ(m_log.count(QtInfoMsg, QStringLiteral("does not exist yet")), 1);

    write(kPassphrase, QStringLiteral("hunter2"));
    ASSERT_TRUE(QFile::exists(m_path));
    EXPECT_EQ(fileEntries(keychainKey()), QJsonObject({{kPassphrase, QStringLiteral("hunter2")}}));
    EXPECT_FALSE(fileBytes(m_path).contains("hunter2"));
    EXPECT_EQ(m_keychain.reads, 1);
    EXPECT_EQ(m_keychain.writes, 1);

    start();
    EXPECT_EQ(read(kPassphrase), found(QStringLiteral("hunter2")));
    EXPECT_EQ(m_keychain.writes, 1) << "a key found in the keychain is not minted again";
}

TEST_F(SafeStorageTest, TheFileIsReadableAndWritableByTheOwnerOnly)
{
    giveKey(m_key);
    start();
    write(kPassphrase, QStringLiteral("x"));
    write(kPassphrase, QStringLiteral("y"));

    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SafeStorageTest, EntriesFollowWritesAndRemovals)
{
    giveKey(m_key);
    start();

    EXPECT_FALSE(remove(QStringLiteral("absent")));
    EXPECT_TRUE(QFile::exists(m_path)) << "a removal rewrites the file even when nothing was removed";

    write(QStringLiteral("empty"), QString());
    EXPECT_EQ(read(QStringLiteral("empty")), found(QString()));
    write(kPassphrase, QStringLiteral("first"));
    write(kPassphrase, QStringLiteral("second"));
    EXPECT_EQ(read(kPassphrase), found(QStringLiteral("second")));
    EXPECT_TRUE(remove(QStringLiteral("empty")));
    EXPECT_EQ(read(QStringLiteral("empty")), notFound());

    EXPECT_EQ(fileEntries(m_key), QJsonObject({{kPassphrase, QStringLiteral("second")}}));
}

// Whatever the file holds, the store only takes string members of an object.
struct PlaintextCase
{
    const char *name;
    QByteArray json;
    QList<QPair<QString, ReadOutcome>> reads;

    friend void PrintTo(const PlaintextCase &c, std::ostream *os) { *os << c.name; }
};

class SafeStoragePlaintext : public SafeStorageTest, public ::testing::WithParamInterface<PlaintextCase>
{
};

TEST_P(SafeStoragePlaintext, ReadsOnlyTheMembersOfAnObject)
{
    giveKey(m_key);
    ASSERT_TRUE(writeBytes(m_path, sealedJson(m_key, GetParam().json)));
    start();
    for (const auto &[key, expected] : GetParam().reads)
        EXPECT_EQ(read(key), expected) << key.toStdString();
    EXPECT_TRUE(QFile::exists(m_path));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, SafeStoragePlaintext,
    ::testing::Values(
        PlaintextCase{"object", R"({"a":"1","b":""})", {{"a", found("1")}, {"b", found("")}, {"c", notFound()}}},
        PlaintextCase{"nonString", R"({"n":5,"o":{"x":"y"},"s":"t"})",
                      {{"n", found("")}, {"o", found("")}, {"s", found("t")}}},
        PlaintextCase{"array", R"(["a","b"])", {{"0", notFound()}, {"a", notFound()}}},
        PlaintextCase{"notJson", "a=1", {{"a", notFound()}}},
        PlaintextCase{"empty", "", {{"", notFound()}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The key item is gone or unusable while the file is still there: the file
// is moved aside, never deleted, and a new key starts an empty store.
struct LostKeyCase
{
    const char *name;
    std::optional<QString> keyItem;
    const char *infoLine;

    friend void PrintTo(const LostKeyCase &c, std::ostream *os) { *os << c.name; }
};

class SafeStorageLostKey : public SafeStorageTest, public ::testing::WithParamInterface<LostKeyCase>
{
};

TEST_P(SafeStorageLostKey, MovesTheFileAsideAndMintsANewKey)
{
    if (GetParam().keyItem)
        m_keychain.items.insert(kItem, *GetParam().keyItem);
    writeFile(m_key, {{kPassphrase, QStringLiteral("kept")}});
    const QByteArray original = fileBytes(m_path);
    const QString olderOrphan = m_path + QStringLiteral(".orphaned");
    ASSERT_TRUE(writeBytes(olderOrphan, QByteArray("an older orphan")));
    const QString orphan = m_path + QStringLiteral(".orphaned.1");

    start();
    EXPECT_EQ(read(kPassphrase), notFound());

    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_EQ(fileBytes(olderOrphan), QByteArray("an older orphan")) << "an earlier copy is never replaced";
    EXPECT_EQ(fileBytes(orphan), original);
    EXPECT_EQ(sealed::unseal(m_key, fileBytes(orphan)).has_value(), true) << "the old key still opens it";
    EXPECT_EQ(m_log.count(QtInfoMsg, QString::fromLatin1(GetParam().infoLine)), 1);
    EXPECT_EQ(m_log.count(QtWarningMsg, orphan), 1);
    const QByteArray minted = keychainKey();
    EXPECT_EQ(minted.size(), 32);
    EXPECT_NE(minted, m_key);

    write(QStringLiteral("new"), QStringLiteral("value"));
    EXPECT_EQ(fileEntries(minted), QJsonObject({{QStringLiteral("new"), QStringLiteral("value")}}));
    EXPECT_EQ(fileBytes(orphan), original);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeStorageLostKey,
    ::testing::Values(LostKeyCase{"noKeyItem", std::nullopt, "exists but cannot be opened and is discarded"},
                      LostKeyCase{"keyItemOf31Bytes", QString::fromLatin1(QByteArray(31, 'k').toBase64()),
                                  "key item is corrupt (decoded to 31 bytes, expected 32 )"},
                      LostKeyCase{"keyItemNotBase64", QStringLiteral("!!!!"),
                                  "key item is corrupt (decoded to 0 bytes, expected 32 )"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SafeStorageTest, RefusedKeyReadLeavesEverythingUntouchedAndAnswersFailed)
{
    giveKey(m_key);
    writeFile(m_key, {{kPassphrase, QStringLiteral("kept")}});
    const QByteArray original = fileBytes(m_path);
    m_keychain.refuseReads = true;

    start();
    EXPECT_EQ(read(kPassphrase), failed()) << "a stored passphrase must not look absent";
    EXPECT_EQ(read(QStringLiteral("never-written")), failed());
    EXPECT_EQ(m_log.count(QtCriticalMsg, QStringLiteral("key could not be read")), 1);

    write(QStringLiteral("other"), QStringLiteral("1"));
    write(kPassphrase, QStringLiteral("replaced"));
    remove(kPassphrase);
    EXPECT_EQ(read(QStringLiteral("other")), failed());
    EXPECT_EQ(fileBytes(m_path), original);
    EXPECT_EQ(m_keychain.items.value(kItem), keyItemFor(m_key));
    EXPECT_EQ(m_keychain.writes, 0);
    EXPECT_EQ(m_log.count(QtWarningMsg, QStringLiteral("has no usable key; not persisting")), 1);

    m_keychain.refuseReads = false;
    start();
    EXPECT_EQ(read(kPassphrase), found(QStringLiteral("kept")));
}

TEST_F(SafeStorageTest, RefusedKeyWriteMakesTheStoreUnavailable)
{
    m_keychain.refuseWrites = true;

    start();
    EXPECT_EQ(read(kPassphrase), failed());
    EXPECT_EQ(m_log.count(QtCriticalMsg, QStringLiteral("could not store its new key")), 1);
    EXPECT_FALSE(QCoro::waitFor(store().writeOutcome(kPassphrase, QStringLiteral("lost at restart"))));
    write(kPassphrase, QStringLiteral("lost at restart"));

    EXPECT_FALSE(QFile::exists(m_path)) << "nothing may be sealed under a key the keychain does not hold";
    EXPECT_FALSE(m_keychain.items.contains(kItem));
}

TEST_F(SafeStorageTest, FileFailingAuthenticationIsMovedAsideAndTheKeyKept)
{
    giveKey(m_key);
    QByteArray damaged = sealed::seal(m_key, QByteArray(R"({"a":"1"})"));
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x40);
    ASSERT_TRUE(writeBytes(m_path, damaged));

    start();
    EXPECT_EQ(read(QStringLiteral("a")), notFound());
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_EQ(fileBytes(m_path + QStringLiteral(".orphaned")), damaged);
    EXPECT_EQ(m_log.count(QtWarningMsg, QStringLiteral("failed authentication; discarding")), 1);
    EXPECT_EQ(m_keychain.writes, 0);

    write(QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_EQ(fileEntries(m_key), QJsonObject({{QStringLiteral("b"), QStringLiteral("2")}}));
}

TEST_F(SafeStorageTest, ImplausiblyLargeFileIsIgnoredButNotDeleted)
{
    giveKey(m_key);
    const QByteArray large = sealed::randomBytes(70000);
    ASSERT_TRUE(writeBytes(m_path, large));

    start();
    EXPECT_EQ(read(kPassphrase), notFound());
    EXPECT_EQ(fileBytes(m_path), large);
    EXPECT_EQ(m_log.count(QtWarningMsg, QStringLiteral("is implausibly large 70000 bytes; discarding")), 1);

    write(kPassphrase, QStringLiteral("v"));
    EXPECT_EQ(fileEntries(m_key), QJsonObject({{kPassphrase, QStringLiteral("v")}}));
}

// {"k":"<n characters>"} seals to n + 37 bytes: 65499 characters fill the
// file exactly.
TEST_F(SafeStorageTest, WritesThatWouldSealOver65536BytesAreRefused)
{
    giveKey(m_key);
    start();
    write(QStringLiteral("k"), QStringLiteral("small"));
    const QByteArray before = fileBytes(m_path);

    const QString tooLarge(65500, QLatin1Char('x'));
    EXPECT_FALSE(QCoro::waitFor(store().writeOutcome(QStringLiteral("k"), tooLarge)));
    EXPECT_EQ(m_log.count(QtCriticalMsg, QStringLiteral("65537 bytes, over 65536 ; refusing to write")), 1);
    EXPECT_EQ(fileBytes(m_path), before);
    EXPECT_EQ(read(QStringLiteral("k")), found(tooLarge)) << "memory keeps the refused change";

    const QString largest(65499, QLatin1Char('x'));
    EXPECT_TRUE(QCoro::waitFor(store().writeOutcome(QStringLiteral("k"), largest)));
    EXPECT_EQ(fileBytes(m_path).size(), 65536);
    EXPECT_EQ(fileEntries(m_key), QJsonObject({{QStringLiteral("k"), largest}}));
}

TEST_F(SafeStorageTest, ConcurrentFirstCallsShareOneKeychainRead)
{
    giveKey(m_key);
    writeFile(m_key, {{QStringLiteral("a"), QStringLiteral("1")}});
    m_keychain.holdReads();

    SafeStorage &safe = start();
    QCoro::Task<ReadOutcome> reading = safe.readOutcome(QStringLiteral("a"));
    QCoro::Task<> writing = safe.write(QStringLiteral("b"), QStringLiteral("2"));
    QCoro::Task<bool> removing = safe.remove(QStringLiteral("a"));
    EXPECT_FALSE(reading.isReady());
    EXPECT_FALSE(writing.isReady());
    EXPECT_FALSE(removing.isReady());

    m_keychain.releaseReads();
    EXPECT_EQ(QCoro::waitFor(reading), found(QStringLiteral("1")));
    QCoro::waitFor(writing);
    EXPECT_TRUE(QCoro::waitFor(removing)) << "the waiting removal sees the loaded entries";

    EXPECT_EQ(m_keychain.reads, 1);
    EXPECT_EQ(fileEntries(m_key), QJsonObject({{QStringLiteral("b"), QStringLiteral("2")}}));
}

// Consoles on different data folders share the one sealed file; each keeps
// its own copy in memory. No secret whose write was reported stored may be
// lost to the other's next write, and each sees what the other saved.
TEST_F(SafeStorageTest, TwoStoresOverOneFileKeepEachOthersSecrets)
{
    giveKey(m_key);
    writeFile(m_key, {{QStringLiteral("before"), QStringLiteral("0")}});
    SafeStorage first(m_keychain, m_path);
    SafeStorage second(m_keychain, m_path);
    // Both load the file as it is now, before either changes it.
    EXPECT_EQ(QCoro::waitFor(first.readOutcome(QStringLiteral("before"))), found(QStringLiteral("0")));
    EXPECT_EQ(QCoro::waitFor(second.readOutcome(QStringLiteral("before"))), found(QStringLiteral("0")));

    const QString one = QStringLiteral("srt-passphrase:one");
    const QString two = QStringLiteral("srt-passphrase:two");
    EXPECT_TRUE(QCoro::waitFor(first.writeOutcome(one, QStringLiteral("1"))));
    EXPECT_TRUE(QCoro::waitFor(second.writeOutcome(two, QStringLiteral("2"))));
    EXPECT_EQ(QCoro::waitFor(first.readOutcome(two)), found(QStringLiteral("2")));

    SafeStorage third(m_keychain, m_path);
    EXPECT_EQ(QCoro::waitFor(third.readOutcome(one)), found(QStringLiteral("1")));
    EXPECT_EQ(QCoro::waitFor(third.readOutcome(two)), found(QStringLiteral("2")));

    // A removal, too, works on what the file holds now.
    EXPECT_TRUE(QCoro::waitFor(second.remove(one))) << "the other store's entry is there to remove";
    EXPECT_EQ(QCoro::waitFor(first.readOutcome(one)), notFound());
    EXPECT_EQ(fileEntries(m_key),
              QJsonObject({{QStringLiteral("before"), QStringLiteral("0")}, {two, QStringLiteral("2")}}));
    EXPECT_FALSE(QFile::exists(m_path + QStringLiteral(".lock"))) << "the lock is held only during a change";
    EXPECT_EQ(m_keychain.reads, 3);
}

// A file that is there but cannot be read may still hold every secret: the
// store answers Failed, as without its key, and never writes over it.
TEST_F(SafeStorageTest, UnreadableFileMakesTheStoreUnavailableAndIsLeftAsItWas)
{
    giveKey(m_key);
    ASSERT_TRUE(QDir().mkpath(m_path));
    ASSERT_TRUE(writeBytes(m_path + QStringLiteral("/inside"), QByteArray("kept")));

    start();
    EXPECT_EQ(read(kPassphrase), failed());
    EXPECT_EQ(m_log.count(QtCriticalMsg, QStringLiteral("Cannot open")), 1);
    EXPECT_FALSE(QCoro::waitFor(store().writeOutcome(kPassphrase, QStringLiteral("x"))));
    remove(kPassphrase);
    EXPECT_EQ(read(kPassphrase), failed());

    EXPECT_TRUE(QFileInfo(m_path).isDir());
    EXPECT_EQ(QDir(m_path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("inside")});
    EXPECT_EQ(fileBytes(m_path + QStringLiteral("/inside")), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(m_path + QStringLiteral(".orphaned")));
    EXPECT_EQ(m_keychain.items.value(kItem), keyItemFor(m_key));
}

TEST_F(SafeStorageTest, EverySetAsideCopyIsKept)
{
    giveKey(m_key);
    QList<QByteArray> damagedFiles;
    for (int n = 0; n < 2; ++n) {
        QByteArray damaged = sealed::seal(m_key, QByteArray(R"({"a":"1"})"));
        damaged[5] = char(damaged.at(5) ^ 0x01);
        damagedFiles << damaged;
        ASSERT_TRUE(writeBytes(m_path, damaged));
        start();
        EXPECT_EQ(read(QStringLiteral("a")), notFound());
        EXPECT_FALSE(QFile::exists(m_path));
    }
    EXPECT_EQ(fileBytes(m_path + QStringLiteral(".orphaned")), damagedFiles.at(0));
    EXPECT_EQ(fileBytes(m_path + QStringLiteral(".orphaned.1")), damagedFiles.at(1));
}

} // namespace
