#include "modules/core/config/ConfigManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Every test starts without an override and with an empty platform store, and
// leaves it that way, so the process-wide override cannot leak between tests.
class ConfigManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigManager::setStorageLocationOverride(QString());
        platform()->clear();
        ASSERT_TRUE(m_dataDir.isValid());
    }

    void TearDown() override
    {
        ConfigManager::setStorageLocationOverride(QString());
        platform()->clear();
    }

    // The platform store, opened afresh for every step so each write is on
    // disk before the code under test opens its own settings object.
    static std::unique_ptr<QSettings> platform()
    {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("OSTREL"), QStringLiteral("Halvorix"));
    }

    static bool platformHas(const QString &key) { return platform()->contains(key); }

    QString iniPath() const { return m_dataDir.filePath(QStringLiteral("settings.ini")); }

    QTemporaryDir m_dataDir{qEnvironmentVariable("HVX_TEST_TMP", QDir::tempPath())
                            + QStringLiteral("/config-XXXXXX")};
};

TEST_F(ConfigManagerTest, StorageLocationFollowsOverride)
{
    EXPECT_FALSE(ConfigManager::hasStorageLocationOverride());
    EXPECT_EQ(ConfigManager::storageLocation(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_EQ(ConfigManager::storageLocation(), ConfigManager::defaultStorageLocation());
    EXPECT_FALSE(ConfigManager::storageLocation().isEmpty());
    EXPECT_TRUE(ConfigManager::dataDirName().isEmpty());

    ConfigManager::setStorageLocationOverride(QStringLiteral("/Volumes/Show/Data"));
    EXPECT_TRUE(ConfigManager::hasStorageLocationOverride());
    EXPECT_EQ(ConfigManager::storageLocation(), QStringLiteral("/Volumes/Show/Data"));
    EXPECT_EQ(ConfigManager::dataDirName(), QStringLiteral("Data"));
    // The secret store must keep using the per-user folder.
    EXPECT_EQ(ConfigManager::defaultStorageLocation(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

struct ProfileKey
{
    const char *key;
    bool (*read)();
};

const ProfileKey kProfileKeys[] = {
    {"setupCompleted", &ConfigManager::isSetupCompleted},
    {"allowCrashReports", &ConfigManager::allowCrashReports},
    {"allowHardwareProfile", &ConfigManager::allowHardwareProfile},
    {"hotButtons/showNumbers", &ConfigManager::showNumbers},
};

TEST_F(ConfigManagerTest, ProfileKeysComeFromTheDataFolderWithOverride)
{
    for (const ProfileKey &profileKey : kProfileKeys) {
        SCOPED_TRACE(profileKey.key);
        const QString key = QString::fromLatin1(profileKey.key);
        platform()->setValue(key, false);
        {
            QSettings ini(iniPath(), QSettings::IniFormat);
            ini.setValue(key, true);
        }

        EXPECT_FALSE(profileKey.read());
        ConfigManager::setStorageLocationOverride(m_dataDir.path());
        EXPECT_TRUE(profileKey.read());
        ConfigManager::setStorageLocationOverride(QString());
        EXPECT_FALSE(profileKey.read());
    }
}

TEST_F(ConfigManagerTest, ProfileKeysDefaultToFalse)
{
    for (const ProfileKey &profileKey : kProfileKeys)
        EXPECT_FALSE(profileKey.read()) << profileKey.key;
    EXPECT_FALSE(ConfigManager::isCrashReportsConfigured());
    EXPECT_FALSE(ConfigManager::gpuRemovalDiagnostics());
}

TEST_F(ConfigManagerTest, SetupCompletedIsWrittenToSettingsIniWithOverride)
{
    platform()->setValue(QStringLiteral("video/gpuRemovalDiagnostics"), true);
    ConfigManager::setStorageLocationOverride(m_dataDir.path());

    ConfigManager::setSetupCompleted(true);

    EXPECT_TRUE(ConfigManager::isSetupCompleted());
    EXPECT_TRUE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("setupCompleted")).toBool());
    EXPECT_FALSE(platformHas(QStringLiteral("setupCompleted")));
    // Graphics keys are settled before the command line is read, so they
    // never move into the data folder.
    EXPECT_TRUE(ConfigManager::gpuRemovalDiagnostics());
    EXPECT_FALSE(QSettings(iniPath(), QSettings::IniFormat).contains(QStringLiteral("video/gpuRemovalDiagnostics")));
}

TEST_F(ConfigManagerTest, SetupCompletedIsWrittenToPlatformStoreWithoutOverride)
{
    ConfigManager::setSetupCompleted(true);
    EXPECT_TRUE(ConfigManager::isSetupCompleted());
    EXPECT_TRUE(platformHas(QStringLiteral("setupCompleted")));
    ConfigManager::setSetupCompleted(false);
    EXPECT_FALSE(ConfigManager::isSetupCompleted());
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ConfigManagerTest, CrashReportsConfiguredWhenKeyPresentEvenIfFalse)
{
    ConfigManager::setStorageLocationOverride(m_dataDir.path());
    platform()->setValue(QStringLiteral("allowCrashReports"), true);
    EXPECT_FALSE(ConfigManager::isCrashReportsConfigured());

    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("allowCrashReports"), false);
    EXPECT_TRUE(ConfigManager::isCrashReportsConfigured());
    EXPECT_FALSE(ConfigManager::allowCrashReports());
}

struct AdapterCase
{
    const char *name;
    QVariant low;  // invalid: key absent
    QVariant high; // invalid: key absent
    std::optional<std::pair<quint32, qint32>> expected;
};

TEST_F(ConfigManagerTest, PreferredGpuAdapterNeedsBothHalves)
{
    const AdapterCase cases[] = {
        {"none", {}, {}, std::nullopt},
        {"lowOnly", QVariant::fromValue<quint32>(7), {}, std::nullopt},
        {"highOnly", {}, QVariant::fromValue<qint32>(7), std::nullopt},
        {"both", QVariant::fromValue<quint32>(0x1234), QVariant::fromValue<qint32>(2),
         std::make_pair(quint32(0x1234), qint32(2))},
        // The low half uses all 32 bits; the high half is signed.
        {"fullRange", QVariant::fromValue<quint32>(0xFFFFFFFFu), QVariant::fromValue<qint32>(-1),
         std::make_pair(quint32(0xFFFFFFFFu), qint32(-1))},
    };
    for (const AdapterCase &c : cases) {
        SCOPED_TRACE(c.name);
        platform()->clear();
        if (c.low.isValid())
            platform()->setValue(QStringLiteral("video/gpuAdapterLuidLow"), c.low);
        if (c.high.isValid())
            platform()->setValue(QStringLiteral("video/gpuAdapterLuidHigh"), c.high);
        EXPECT_EQ(ConfigManager::preferredGpuAdapter(), c.expected);
    }
}

TEST_F(ConfigManagerTest, GraphicsKeysIgnoreApplicationNames)
{
    platform()->setValue(QStringLiteral("video/gpuRemovalDiagnostics"), true);
    platform()->setValue(QStringLiteral("video/gpuAdapterLuidLow"), 1);
    platform()->setValue(QStringLiteral("video/gpuAdapterLuidHigh"), 2);

    // Start-up reads these before it has named the application.
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("other"));
    const bool diagnostics = ConfigManager::gpuRemovalDiagnostics();
    const auto adapter = ConfigManager::preferredGpuAdapter();
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);

    EXPECT_TRUE(diagnostics);
    EXPECT_EQ(adapter, std::make_pair(quint32(1), qint32(2)));
}

// What stands in the profile store before setAllowCrashReports, and what it
// must hold and announce afterwards. An absent key is std::nullopt.
struct ConsentCase
{
    const char *name;
    std::optional<bool> storedCrash;
    std::optional<bool> storedProfile;
    bool value;
    bool expectedProfile;
    int profileSignals;
};

TEST_F(ConfigManagerTest, CrashConsentCarriesHardwareProfileOnlyWhenItChanges)
{
    const ConsentCase cases[] = {
        {"freshAllow", std::nullopt, std::nullopt, true, true, 1},
        {"freshRefuse", std::nullopt, std::nullopt, false, false, 0},
        {"freshRefuseOverProfileOn", std::nullopt, true, false, false, 1},
        {"allowAgainKeepsProfileOff", true, false, true, false, 0},
        {"allowAgainKeepsProfileOn", true, true, true, true, 0},
        {"refuseAgainKeepsProfileOn", false, true, false, true, 0},
        {"allowAfterRefusal", false, false, true, true, 1},
        {"refuseAfterAllow", true, true, false, false, 1},
    };
    for (const ConsentCase &c : cases) {
        SCOPED_TRACE(c.name);
        platform()->clear();
        if (c.storedCrash)
            platform()->setValue(QStringLiteral("allowCrashReports"), *c.storedCrash);
        if (c.storedProfile)
            platform()->setValue(QStringLiteral("allowHardwareProfile"), *c.storedProfile);
        ConfigManager config;
        QSignalSpy crashSpy(&config, &ConfigManager::allowCrashReportsChanged);
        QSignalSpy profileSpy(&config, &ConfigManager::allowHardwareProfileChanged);

        config.setAllowCrashReports(c.value);

        EXPECT_EQ(ConfigManager::allowCrashReports(), c.value);
        EXPECT_TRUE(ConfigManager::isCrashReportsConfigured());
        EXPECT_EQ(ConfigManager::allowHardwareProfile(), c.expectedProfile);
        EXPECT_EQ(crashSpy.count(), 1);
        EXPECT_EQ(profileSpy.count(), c.profileSignals);
    }
}

TEST_F(ConfigManagerTest, ConsentIsWrittenToSettingsIniWithOverride)
{
    ConfigManager::setStorageLocationOverride(m_dataDir.path());
    ConfigManager config;

    config.setAllowCrashReports(true);

    QSettings ini(iniPath(), QSettings::IniFormat);
    EXPECT_TRUE(ini.value(QStringLiteral("allowCrashReports")).toBool());
    EXPECT_TRUE(ini.value(QStringLiteral("allowHardwareProfile")).toBool());
    EXPECT_FALSE(platformHas(QStringLiteral("allowCrashReports")));
    EXPECT_FALSE(platformHas(QStringLiteral("allowHardwareProfile")));
}

TEST_F(ConfigManagerTest, HardwareProfileAndDiagnosticsAnnounceOnlyChanges)
{
    ConfigManager config;
    QSignalSpy profileSpy(&config, &ConfigManager::allowHardwareProfileChanged);
    QSignalSpy diagnosticsSpy(&config, &ConfigManager::gpuRemovalDiagnosticsChanged);

    // Writing the default back changes nothing, so nothing is announced.
    config.setAllowHardwareProfile(false);
    config.setGpuRemovalDiagnostics(false);
    EXPECT_EQ(profileSpy.count(), 0);
    EXPECT_EQ(diagnosticsSpy.count(), 0);

    config.setAllowHardwareProfile(true);
    config.setAllowHardwareProfile(true);
    config.setGpuRemovalDiagnostics(true);
    config.setGpuRemovalDiagnostics(true);
    EXPECT_EQ(profileSpy.count(), 1);
    EXPECT_EQ(diagnosticsSpy.count(), 1);
    EXPECT_TRUE(ConfigManager::allowHardwareProfile());
    EXPECT_TRUE(ConfigManager::gpuRemovalDiagnostics());
}

TEST_F(ConfigManagerTest, PlatformKeysStayInPlatformStoreWithOverride)
{
    ConfigManager::setStorageLocationOverride(m_dataDir.path());
    ConfigManager config;

    config.setGpuRemovalDiagnostics(true);
    config.setPreferredGpuAdapter(std::make_pair(quint32(3), qint32(4)));
    ConfigManager::setHardwareProfileSent(QStringLiteral("f1ngerprint"));

    EXPECT_TRUE(platform()->value(QStringLiteral("video/gpuRemovalDiagnostics")).toBool());
    EXPECT_TRUE(platformHas(QStringLiteral("video/gpuAdapterLuidLow")));
    EXPECT_TRUE(platformHas(QStringLiteral("video/gpuAdapterLuidHigh")));
    EXPECT_EQ(platform()->value(QStringLiteral("hardwareProfileSent")).toString(), QStringLiteral("f1ngerprint"));
    EXPECT_EQ(ConfigManager::hardwareProfileSent(), QStringLiteral("f1ngerprint"));
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ConfigManagerTest, HardwareProfileSentDefaultsToEmpty)
{
    EXPECT_TRUE(ConfigManager::hardwareProfileSent().isEmpty());
}

TEST_F(ConfigManagerTest, PreferredGpuAdapterIsSetAndRemoved)
{
    ConfigManager config;
    QSignalSpy spy(&config, &ConfigManager::preferredGpuAdapterChanged);
    const auto adapter = std::make_pair(quint32(0xFFFFFFFFu), qint32(-2));

    config.setPreferredGpuAdapter(adapter);
    EXPECT_EQ(ConfigManager::preferredGpuAdapter(), adapter);
    // The same value again is still announced: the caller decides.
    config.setPreferredGpuAdapter(adapter);
    EXPECT_EQ(spy.count(), 2);

    config.setPreferredGpuAdapter(std::nullopt);
    EXPECT_EQ(ConfigManager::preferredGpuAdapter(), std::nullopt);
    EXPECT_FALSE(platformHas(QStringLiteral("video/gpuAdapterLuidLow")));
    EXPECT_FALSE(platformHas(QStringLiteral("video/gpuAdapterLuidHigh")));
    EXPECT_EQ(spy.count(), 3);

    // Removing also drops a lone half left behind by an older build.
    platform()->setValue(QStringLiteral("video/gpuAdapterLuidLow"), 9);
    config.setPreferredGpuAdapter(std::nullopt);
    EXPECT_FALSE(platformHas(QStringLiteral("video/gpuAdapterLuidLow")));
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(ConfigManagerTest, UserInterfaceSeesConsentAsInteger)
{
    ConfigManager config;
    QSignalSpy spy(&config, &ConfigManager::allowCrashReportsChanged);

    EXPECT_EQ(config.property("allowCrashReports").metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(config.property("allowCrashReports").toInt(), 0);
    EXPECT_FALSE(config.property("crashReportsConfigured").toBool());

    // Any value other than 0 allows.
    ASSERT_TRUE(config.setProperty("allowCrashReports", 2));
    EXPECT_EQ(config.property("allowCrashReports").toInt(), 1);
    EXPECT_TRUE(config.property("crashReportsConfigured").toBool());
    EXPECT_TRUE(config.property("allowHardwareProfile").toBool());

    ASSERT_TRUE(config.setProperty("allowCrashReports", 0));
    EXPECT_EQ(config.property("allowCrashReports").toInt(), 0);
    EXPECT_FALSE(config.property("allowHardwareProfile").toBool());
    EXPECT_EQ(spy.count(), 2);

    // The configured flag has no signal of its own; it follows the consent's.
    const QMetaObject &meta = ConfigManager::staticMetaObject;
    const QMetaProperty configured = meta.property(meta.indexOfProperty("crashReportsConfigured"));
    const QMetaProperty consent = meta.property(meta.indexOfProperty("allowCrashReports"));
    EXPECT_EQ(configured.notifySignalIndex(), consent.notifySignalIndex());
    EXPECT_FALSE(configured.isWritable());
}

TEST_F(ConfigManagerTest, UserInterfaceSeesDataFolder)
{
    ConfigManager::setStorageLocationOverride(m_dataDir.path());
    ConfigManager config;

    EXPECT_EQ(config.property("storageLocation").toString(), m_dataDir.path());
    EXPECT_EQ(config.property("dataDirName").toString(), QDir(m_dataDir.path()).dirName());
    const QMetaObject &meta = ConfigManager::staticMetaObject;
    for (const char *name : {"storageLocation", "dataDirName"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(meta.property(meta.indexOfProperty(name)).isConstant());
    }
    for (const char *method : {"setAllowCrashReports(bool)", "setAllowHardwareProfile(bool)", "saveAll()"})
        EXPECT_GE(meta.indexOfMethod(method), 0) << method;
}

} // namespace

struct HelpHostCase
{
    const char *stored;
    const char *expected;
};

// The address reaches the system browser: only a web address with a host is
// taken, without its trailing slashes; the per-user store serves without a
// data folder.
TEST_F(ConfigManagerTest, HelpBaseUrlTakesOnlyWebAddresses)
{
    const HelpHostCase cases[] = {
        {"https://help.example.org/", "https://help.example.org"},
        {"  http://help.example.org/docs//  ", "http://help.example.org/docs"},
        {"", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://help.example.org", ""},
        {"help.example.org", ""},
    };
    for (const bool override : {true, false}) {
        ConfigManager::setStorageLocationOverride(override ? m_dataDir.path() : QString());
        for (const HelpHostCase &c : cases) {
            SCOPED_TRACE(std::string(c.stored) + (override ? " in settings.ini" : " in the platform store"));
            if (override)
                QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("help/baseUrl"), QString::fromUtf8(c.stored));
            else
                platform()->setValue(QStringLiteral("help/baseUrl"), QString::fromUtf8(c.stored));
            EXPECT_EQ(ConfigManager::helpBaseUrl(), QString::fromUtf8(c.expected));
        }
    }
}
