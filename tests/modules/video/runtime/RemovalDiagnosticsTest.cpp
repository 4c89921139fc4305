#include "modules/video/runtime/RemovalDiagnostics.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case
{
    const char *label;
    QStringList arguments;
    bool settingOn;
    std::optional<QByteArray> environment; // HVX_GPU_DRED, none: unset
    std::optional<bool> enablerAnswer;     // none: no enabler given
    int expectedFlags;
    bool enablerCalled;
};

class RemovalDiagnosticsTest : public ::testing::TestWithParam<Case>
{
protected:
    void TearDown() override { qunsetenv("HVX_GPU_DRED"); }
};

TEST_P(RemovalDiagnosticsTest, RequestsOnlyWhenAskedAndReportsTheEnabler)
{
    const Case &c = GetParam();
    if (c.environment)
        qputenv("HVX_GPU_DRED", *c.environment);
    else
        qunsetenv("HVX_GPU_DRED");

    bool called = false;
    std::function<bool()> enabler;
    if (c.enablerAnswer) {
        enabler = [&called, answer = *c.enablerAnswer] {
            called = true;
            return answer;
        };
    }
    const RemovalDiagnostics result = requestRemovalDiagnostics(c.arguments, c.settingOn, enabler);

    EXPECT_EQ(result.flags(), c.expectedFlags);
    EXPECT_EQ(result.requested, (c.expectedFlags & RemovalDiagnostics::RequestedBit) != 0);
    EXPECT_EQ(result.enabled, (c.expectedFlags & RemovalDiagnostics::EnabledBit) != 0);
    EXPECT_EQ(called, c.enablerCalled);
}

const QStringList kPlain = {QStringLiteral("halvorix")};
const QStringList kFlag = {QStringLiteral("halvorix"), QStringLiteral("--gpu-diagnostics")};
const QStringList kCapitalFlag = {QStringLiteral("halvorix"), QStringLiteral("--GPU-DIAGNOSTICS")};

INSTANTIATE_TEST_SUITE_P(
    Requests, RemovalDiagnosticsTest,
    ::testing::Values(Case{"NotAsked", kPlain, false, std::nullopt, true, 0, false},
                      Case{"SettingAndPlatformAgrees", kPlain, true, std::nullopt, true, 0x101, true},
                      Case{"ArgumentButPlatformRefuses", kFlag, false, std::nullopt, false, 0x001, true},
                      Case{"CapitalArgumentIsNotTheFlag", kCapitalFlag, false, std::nullopt, true, 0, false},
                      Case{"EnvironmentOne", kPlain, false, QByteArray("1"), true, 0x101, true},
                      Case{"EnvironmentLeadingZero", kPlain, false, QByteArray("01"), true, 0, false},
                      Case{"EnvironmentTrue", kPlain, false, QByteArray("true"), true, 0, false},
                      Case{"RequestedWithoutEnabler", kFlag, false, std::nullopt, std::nullopt, 0x001, false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.label); });

TEST(RemovalDiagnosticsPlatform, RequestedButUnavailableHere)
{
    qunsetenv("HVX_GPU_DRED");
    EXPECT_EQ(requestRemovalDiagnostics(kFlag, false).flags(), RemovalDiagnostics::RequestedBit);
    EXPECT_EQ(requestRemovalDiagnostics(kPlain, false).flags(), 0);
}

} // namespace
