#include "modules/core/config/ConfigManager.h"
#include "modules/core/crash/SentryHandler.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Until crash reporting exists the handler must stay inactive even when the
// operator has allowed reports, and keep what start-up hands it for later.
TEST(SentryHandler, StaysInactiveAndKeepsWhatStartUpHandsOver)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("OSTREL"),
              QStringLiteral("Halvorix"))
        .setValue(QStringLiteral("allowCrashReports"), true);
    ASSERT_TRUE(ConfigManager::allowCrashReports());
    const QStringList tempBefore = QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    ConfigManager config;
    SentryHandler handler(&config);
    s_sentryHandler = &handler;
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_EQ(handler.config(), &config);
    EXPECT_FALSE(handler.removalDiagnostics().has_value());

    SentryGpuInfo gpu;
    gpu.name = QStringLiteral("Adapter");
    gpu.vendorId = 0x10DE;
    handler.setGpu(gpu);
    handler.setRemovalDiagnostics(false);
    handler.setDecodePaths({{QStringLiteral("h264"), false, 1, QStringLiteral("software")}});
    handler.setHardwareProfile({{QStringLiteral("cpu.arch"), QStringLiteral("x86_64")}});
    handler.initialize();
    handler.capture(SentryEvent{QStringLiteral("graphics"), QStringLiteral("device lost"), {}, {}, {}, {}, {}});
    handler.addBreadcrumb(QStringLiteral("gpu"), QStringLiteral("info"), QStringLiteral("ok"));
    handler.shutdown();

    EXPECT_FALSE(handler.isInitialized());
    EXPECT_EQ(handler.gpu().name, QStringLiteral("Adapter"));
    EXPECT_EQ(handler.gpu().vendorId, 0x10DEu);
    EXPECT_EQ(handler.removalDiagnostics(), std::optional<bool>(false));
    ASSERT_EQ(handler.decodePaths().size(), 1);
    EXPECT_EQ(handler.decodePaths().at(0).codec, QStringLiteral("h264"));
    EXPECT_EQ(handler.hardwareProfile().value(QStringLiteral("cpu.arch")).toString(), QStringLiteral("x86_64"));
    // No client database or report files appear anywhere we can see.
    EXPECT_EQ(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), tempBefore);
}

TEST(SentryHandler, DestructorClearsTheProcessPointerOnlyForItself)
{
    auto *first = new SentryHandler(nullptr);
    SentryHandler second(nullptr);
    s_sentryHandler = &second;
    delete first;
    EXPECT_EQ(s_sentryHandler, &second);
}

TEST(SentryHandler, DestructorClearsTheProcessPointer)
{
    {
        SentryHandler handler(nullptr);
        s_sentryHandler = &handler;
    }
    EXPECT_EQ(s_sentryHandler, nullptr);
}

} // namespace
