#include "modules/video/runtime/GraphicsFailureReport.h"
#include "tests/modules/video/runtime/MessageCapture.h"

#include <gtest/gtest.h>

namespace {

using Tags = QList<QPair<QString, QString>>;
const QString kGpu = QStringLiteral("svl.video.gpu");

TEST(GraphicsFailureReport, CompositorFailureWithoutRemovalOrSnapshot)
{
    const GraphicsFailureReport report =
        buildGraphicsFailureReport(QStringLiteral("compositor"), QStringLiteral("device lost"), std::nullopt,
                                   std::nullopt);

    EXPECT_EQ(report.summary, QStringLiteral("device lost"));
    EXPECT_EQ(report.event.logger, QStringLiteral("graphics"));
    EXPECT_EQ(report.event.message, QString::fromUtf8("Graphics failure (compositor): unknown \u2014 device lost"));
    EXPECT_EQ(report.event.tags, (Tags{{QStringLiteral("device.removed_reason"), QStringLiteral("unknown")},
                                       {QStringLiteral("gpu.dred"), QStringLiteral("off")}}));
    EXPECT_TRUE(report.event.contextName.isEmpty());
    EXPECT_TRUE(report.event.context.isEmpty());
    EXPECT_TRUE(report.event.attachmentName.isEmpty());
    EXPECT_TRUE(report.event.attachment.isEmpty());
    EXPECT_TRUE(report.dredText.isEmpty());
}

TEST(GraphicsFailureReport, RemovalWithDiagnosticsIsAttachedAndLoggedLineByLine)
{
    const gpu::DeviceRemoval removal{"device hung", true, "first\n\nthird"};
    const GraphicsFailureReport report = buildGraphicsFailureReport(
        QStringLiteral("scene graph"), QStringLiteral("swap failed"), removal, std::nullopt);

    EXPECT_EQ(report.summary, QStringLiteral("device hung"));
    EXPECT_EQ(report.event.message,
              QString::fromUtf8("Graphics failure (scene graph): device hung \u2014 swap failed"));
    EXPECT_EQ(report.event.tags, (Tags{{QStringLiteral("device.removed_reason"), QStringLiteral("device hung")},
                                       {QStringLiteral("gpu.dred"), QStringLiteral("attached")}}));
    EXPECT_EQ(report.event.attachmentName, QStringLiteral("dred.txt"));
    EXPECT_EQ(report.event.attachment, QByteArray("first\n\nthird"));
    EXPECT_EQ(report.dredText, QStringLiteral("first\n\nthird"));

    MessageCapture capture;
    logGraphicsFailureReport(report);
    const auto lines = capture.on(kGpu);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].text, report.event.message);
    const QStringList dred = {lines[1].text, lines[2].text, lines[3].text};
    EXPECT_EQ(dred, (QStringList{QStringLiteral("DRED: first"), QStringLiteral("DRED:"), QStringLiteral("DRED: third")}));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(lines[i].type, QtInfoMsg);
}

TEST(GraphicsFailureReport, RemovalWithoutReasonOrTextKeepsTheMessage)
{
    const gpu::DeviceRemoval removal{"", true, ""};
    const GraphicsFailureReport report =
        buildGraphicsFailureReport(QStringLiteral("compositor"), QStringLiteral("lost"), removal, std::nullopt);

    EXPECT_EQ(report.summary, QStringLiteral("lost"));
    EXPECT_EQ(report.event.tags.at(0).second, QStringLiteral("unknown"));
    EXPECT_EQ(report.event.tags.at(1).second, QStringLiteral("attached"));
    EXPECT_TRUE(report.event.attachmentName.isEmpty());
    EXPECT_TRUE(report.dredText.isEmpty());
}

TEST(GraphicsFailureReport, PlaceholdersInTheTextsAreNotSubstituted)
{
    const gpu::DeviceRemoval removal{"reason %3", false, ""};
    const GraphicsFailureReport report =
        buildGraphicsFailureReport(QStringLiteral("src %2"), QStringLiteral("shader %1 failed"), removal, std::nullopt);

    EXPECT_EQ(report.event.message, QString::fromUtf8("Graphics failure (src %2): reason %3 \u2014 shader %1 failed"));
}

TEST(GraphicsFailureReport, SnapshotBecomesTheHeadroomContext)
{
    struct Case
    {
        const char *label;
        std::optional<int> usedMb;
        std::optional<int> budgetMb;
        bool memoryKeys;
    };
    const Case cases[] = {
        {"memory known", 512, 4096, true},
        {"memory unknown", std::nullopt, std::nullopt, false},
        {"only used", 512, std::nullopt, false},
    };
    for (const Case &c : cases) {
        GpuHealth::Snapshot snapshot;
        snapshot.level = QStringLiteral("tight");
        snapshot.reason = QStringLiteral("load 0.82 on Main");
        snapshot.busyPercent = 82;
        snapshot.memoryUsedMb = c.usedMb;
        snapshot.memoryBudgetMb = c.budgetMb;
        snapshot.topSources = {QStringLiteral("Main: 9.5 ms @ 60")};

        const GraphicsFailureReport report =
            buildGraphicsFailureReport(QStringLiteral("compositor"), QStringLiteral("lost"), std::nullopt, snapshot);

        EXPECT_EQ(report.event.contextName, QStringLiteral("gpu_headroom")) << c.label;
        const QVariantMap &context = report.event.context;
        EXPECT_EQ(context.value(QStringLiteral("level")).toString(), QStringLiteral("tight")) << c.label;
        EXPECT_EQ(context.value(QStringLiteral("reason")).toString(), QStringLiteral("load 0.82 on Main"));
        EXPECT_EQ(context.value(QStringLiteral("busy_percent")).toInt(), 82);
        EXPECT_EQ(context.value(QStringLiteral("load")).toStringList(), snapshot.topSources);
        EXPECT_EQ(context.contains(QStringLiteral("memory_used_mb")), c.memoryKeys) << c.label;
        EXPECT_EQ(context.contains(QStringLiteral("memory_budget_mb")), c.memoryKeys) << c.label;
        if (c.memoryKeys) {
            EXPECT_EQ(context.value(QStringLiteral("memory_used_mb")).toInt(), 512);
            EXPECT_EQ(context.value(QStringLiteral("memory_budget_mb")).toInt(), 4096);
        }
    }
}

// The once-per-run flag is process-wide, so the whole story is one test.
TEST(GraphicsFailureReport, OnlyTheFirstFailureOfTheRunIsLogged)
{
    MessageCapture capture;
    const QString first = reportGraphicsFailure(QStringLiteral("scene graph"), QStringLiteral("context lost"));
    const QString second = reportGraphicsFailure(QStringLiteral("compositor"), QStringLiteral("device lost"));

    // No removal data on this platform: the summaries are the messages.
    EXPECT_EQ(first, QStringLiteral("context lost"));
    EXPECT_EQ(second, QStringLiteral("device lost"));
    const auto lines = capture.on(kGpu);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].text, QString::fromUtf8("Graphics failure (scene graph): unknown \u2014 context lost"));
}

} // namespace
