// The real keychain path: qtkeychain over a Secret Service. The outer tests
// start this executable again in a private environment and look at its
// result; the inner tests run only in that child, where the environment
// variable below names the situation it was started for.

#include "modules/core/secrets/KeychainCoro.h"
#include "modules/core/secrets/SafeStorage.h"

#include "SecretsTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace secrets_test;

constexpr char kSituation[] = "HVX_KEYCHAIN_SITUATION";
const QString kSecretService = QStringLiteral("secret-service");
const QString kNoService = QStringLiteral("no-service");
const QString kStartedMarker = QStringLiteral("HVX-KEYRING-STARTED");
const QString kServiceBase = QStringLiteral("com.ostrel.halvorix.test");

QString situation()
{
    return qEnvironmentVariable(kSituation);
}

// A child of this executable in a fresh HOME and XDG tree, so the keyring it
// creates and the sealed file never touch the real profile.
class ChildRun
{
public:
    ChildRun()
    {
        for (const char *folder : {"home", "config", "data", "cache", "runtime"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("HVX_TEST_TMP"), m_root.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        m_environment.remove(QStringLiteral("DESKTOP_SESSION"));
    }

    QProcessEnvironment &environment() { return m_environment; }
    QString root() const { return m_root.path(); }

    // Runs to the end; the output is stdout and stderr together.
    QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(-1))
            return QStringLiteral("could not start %1: %2").arg(program, process.errorString());
        process.waitForFinished(-1);
        m_exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromLocal8Bit(process.readAll());
    }

    int exitCode() const { return m_exitCode; }

private:
    QTemporaryDir m_root{scratchTemplate()};
    QProcessEnvironment m_environment;
    int m_exitCode = -1;
};

QString innerFilter(const QString &suite)
{
    return QStringLiteral("--gtest_filter=%1.*").arg(suite);
}

void expectInnerTestsPassed(const ChildRun &child, const QString &output, const QString &suite)
{
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] %1.").arg(suite))) << output.toStdString();
}

// --- Outer tests: start the child and judge it. ---

TEST(SystemKeychain, RoundTripThroughAPrivateSecretService)
{
    if (!situation().isEmpty())
        GTEST_SKIP() << "runs only outside the private keychain session";
    const QString busRunner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (busRunner.isEmpty() || keyring.isEmpty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (Debian packages dbus-daemon "
                        "and gnome-keyring); the system keychain path is not tested here";

    ChildRun child;
    child.environment().insert(QString::fromLatin1(kSituation), kSecretService);
    // The keyring daemon reads the login keyring's password from stdin,
    // creates that keyring unlocked and leaves the session bus with a Secret
    // Service. The marker tells "could not start" from "started and failed".
    const QString script = QStringLiteral(
        "printf 'hvx-test-password' | \"$1\" --unlock --components=secrets >/dev/null || exit 77\n"
        "echo %1\n"
        "exec \"$2\" \"$3\"\n").arg(kStartedMarker);
    const QString output = child.run(busRunner, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                 script, QStringLiteral("sh"), keyring,
                                                 QCoreApplication::applicationFilePath(),
                                                 innerFilter(QStringLiteral("SecretServiceSession"))});
    if (!output.contains(kStartedMarker))
        GTEST_SKIP() << "a private D-Bus session with gnome-keyring-daemon could not start here:\n"
                     << output.toStdString();
    expectInnerTestsPassed(child, output, QStringLiteral("SecretServiceSession"));
}

TEST(SystemKeychain, WithoutASecretServiceTheStoreIsUnavailable)
{
    if (!situation().isEmpty())
        GTEST_SKIP() << "runs only outside the private keychain session";

    ChildRun child;
    child.environment().insert(QString::fromLatin1(kSituation), kNoService);
    // A bus address that leads nowhere: no Secret Service, and no chance of
    // reaching the host's session bus.
    child.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=%1/no-bus").arg(child.root()));
    const QString output =
        child.run(QCoreApplication::applicationFilePath(), {innerFilter(QStringLiteral("NoSecretService"))});
    expectInnerTestsPassed(child, output, QStringLiteral("NoSecretService"));
}

// --- Inner tests: run in the child only. ---

class SecretServiceSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (situation() != kSecretService)
            GTEST_SKIP() << "runs inside the private session started by SystemKeychain.RoundTripThroughAPrivateSecretService";
    }
};

TEST_F(SecretServiceSession, KeychainCoroStoresReadsAndRemovesEntries)
{
    KeychainCoro keychain(kServiceBase);
    const QString key = QStringLiteral("srt-passphrase:integration");

    EXPECT_EQ(QCoro::waitFor(keychain.readOutcome(key)), notFound());
    EXPECT_TRUE(QCoro::waitFor(keychain.writeOutcome(key, QStringLiteral("first"))));
    EXPECT_EQ(QCoro::waitFor(keychain.readOutcome(key)), found(QStringLiteral("first")));

    // A finished write has reached the keychain.
    QCoro::waitFor(keychain.write(key, QStringLiteral("second")));
    EXPECT_EQ(QCoro::waitFor(keychain.readOutcome(key)), found(QStringLiteral("second")));

    EXPECT_TRUE(QCoro::waitFor(keychain.remove(key)));
    EXPECT_EQ(QCoro::waitFor(keychain.readOutcome(key)), notFound());
}

TEST_F(SecretServiceSession, SafeStorageFindsItsKeyAgainAtTheNextStart)
{
    QTemporaryDir dir(scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("safe-storage.sealed"));
    {
        KeychainCoro keychain(kServiceBase);
        SafeStorage store(keychain, path);
        EXPECT_TRUE(QCoro::waitFor(store.writeOutcome(QStringLiteral("srt-passphrase:a"), QStringLiteral("pass-a"))));
    }
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(fileBytes(path).contains("pass-a"));

    KeychainCoro keychain(kServiceBase);
    const ReadOutcome item = QCoro::waitFor(keychain.readOutcome(QString::fromLatin1(SafeStorage::kKeyItem)));
    EXPECT_EQ(item.status, ReadOutcome::Status::Found);
    EXPECT_EQ(QByteArray::fromBase64(item.value.toLatin1()).size(), 32);
    EXPECT_FALSE(fileBytes(path).contains(item.value.toLatin1()));

    SafeStorage store(keychain, path);
    EXPECT_EQ(QCoro::waitFor(store.readOutcome(QStringLiteral("srt-passphrase:a"))), found(QStringLiteral("pass-a")));
}

class NoSecretService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (situation() != kNoService)
            GTEST_SKIP() << "runs in the child started by SystemKeychain.WithoutASecretServiceTheStoreIsUnavailable";
    }
};

TEST_F(NoSecretService, ReadsFailAndNothingIsWritten)
{
    QTemporaryDir dir(scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("safe-storage.sealed"));
    KeychainCoro keychain(kServiceBase);

    EXPECT_EQ(QCoro::waitFor(keychain.readOutcome(QStringLiteral("anything"))).status, ReadOutcome::Status::Failed);
    EXPECT_FALSE(QCoro::waitFor(keychain.writeOutcome(QStringLiteral("anything"), QStringLiteral("v"))));

    SafeStorage store(keychain, path);
    EXPECT_EQ(QCoro::waitFor(store.readOutcome(QStringLiteral("srt-passphrase:a"))), failed());
    EXPECT_FALSE(QCoro::waitFor(store.writeOutcome(QStringLiteral("srt-passphrase:a"), QStringLiteral("pass-a"))));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no key or secret may land on disk in clear";
}

} // namespace
