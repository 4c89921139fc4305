#include "modules/video/runtime/GpuHealth.h"
#include "modules/video/runtime/GpuHeadroom.h"
#include "modules/video/runtime/GpuLoad.h"
#include "modules/video/runtime/GraphicsSetup.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using video::GpuHeadroom;
using video::GpuLoadMeter;
using video::HeadroomLevel;
using video::HeadroomThresholds;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
// The steady clock of these tests starts far from zero, as a real one does.
constexpr std::int64_t kT0 = 1000 * kSecond;

TEST(GpuLoadMeter, SnapshotsTheLastSecondsOfReports)
{
    GpuLoadMeter meter;
    const std::uint64_t window = meter.addSource("main");
    const std::uint64_t canvas = meter.addSource("canvas-1");
    const std::uint64_t quiet = meter.addSource("quiet");
    EXPECT_EQ(window, 1u);
    EXPECT_EQ(canvas, 2u);

    // 60 frames of 10 ms within the last second.
    for (int i = 0; i < 60; ++i)
        meter.report(window, 0.010, kT0 + i * 16 * kMs);
    const std::int64_t now = kT0 + 59 * 16 * kMs;
    // A frame of 40 ms three seconds ago sets the peak, then 20 frames of 2 ms.
    meter.report(canvas, 0.040, now - 3 * kSecond);
    for (int i = 0; i < 20; ++i)
        meter.report(canvas, 0.002, now - i * 10 * kMs);
    // A source that stopped 2 s ago is left out.
    meter.report(quiet, 0.005, now - 2 * kSecond);
    // Not measured, or an unknown source: nothing.
    meter.report(window, 0.0, now);
    meter.report(window, -1.0, now);
    meter.report(99, 0.5, now);

    const video::LoadSnapshot snapshot = meter.snapshot(now);
    ASSERT_EQ(snapshot.rows.size(), 2u);
    EXPECT_EQ(snapshot.rows[0].name, "main");
    EXPECT_NEAR(snapshot.rows[0].meanMs, 10.0, 1e-9);
    EXPECT_EQ(snapshot.rows[0].frames, 60.0);
    EXPECT_NEAR(snapshot.rows[0].peakMs, 10.0, 1e-9);
    EXPECT_EQ(snapshot.rows[1].name, "canvas-1");
    EXPECT_NEAR(snapshot.rows[1].meanMs, 2.0, 1e-9);
    EXPECT_NEAR(snapshot.rows[1].peakMs, 40.0, 1e-9);
    EXPECT_NEAR(snapshot.busy, 0.6 + 0.04, 1e-9);

    // A source drops out 2 s after its newest report; samples age out 5 s
    // before the newest report of their source.
    meter.report(canvas, 0.001, now + 1900 * kMs);
    const video::LoadSnapshot later = meter.snapshot(now + 1900 * kMs);
    ASSERT_EQ(later.rows.size(), 2u);
    EXPECT_EQ(later.rows[0].name, "canvas-1");
    EXPECT_NEAR(later.rows[0].peakMs, 40.0, 1e-9);
    EXPECT_EQ(later.rows[1].name, "main");
    EXPECT_EQ(later.rows[1].frames, 0.0);
    EXPECT_EQ(later.rows[1].meanMs, 0.0);
    meter.report(canvas, 0.001, now + 2100 * kMs);
    const video::LoadSnapshot aged = meter.snapshot(now + 2100 * kMs);
    ASSERT_EQ(aged.rows.size(), 1u);
    EXPECT_NEAR(aged.rows[0].peakMs, 2.0, 1e-9);

    meter.removeSource(canvas);
    meter.report(canvas, 0.010, now + 2200 * kMs);
    EXPECT_TRUE(meter.snapshot(now + 2200 * kMs).rows.empty());
}

struct Step
{
    std::int64_t atNs;
    double busy;
    double memory; // fraction of the budget, negative when unknown
    HeadroomLevel expected;
};

struct Scenario
{
    const char *name;
    std::vector<Step> steps;
};

TEST(HeadroomGrade, HoldsBeforeGoingUpAndCalmsBeforeEachStepDown)
{
    using L = HeadroomLevel;
    const Scenario scenarios[] = {
        {"busy 0.75 turns Tight 3 s after it began",
         {{0, 0.75, -1, L::Ok}, {2500 * kMs, 0.75, -1, L::Ok}, {2999 * kMs, 0.75, -1, L::Ok},
          {3000 * kMs, 0.75, -1, L::Tight}}},
        {"a dip below the threshold restarts the hold",
         {{0, 0.75, -1, L::Ok}, {2000 * kMs, 0.5, -1, L::Ok}, {2500 * kMs, 0.75, -1, L::Ok},
          {5000 * kMs, 0.75, -1, L::Ok}, {5500 * kMs, 0.75, -1, L::Tight}}},
        {"0 to 0.95 goes straight to Critical after 2 s",
         {{0, 0.0, -1, L::Ok}, {500 * kMs, 0.95, -1, L::Ok}, {2000 * kMs, 0.95, -1, L::Ok},
          {2500 * kMs, 0.95, -1, L::Critical}}},
        {"from Critical: 0.85 never calms, 0.75 steps to Tight, 0.65 holds, 0.55 steps to Ok",
         {{0, 0.95, -1, L::Ok}, {2 * kSecond, 0.95, -1, L::Critical}, {3 * kSecond, 0.85, -1, L::Critical},
          {20 * kSecond, 0.85, -1, L::Critical}, {21 * kSecond, 0.75, -1, L::Critical},
          {25900 * kMs, 0.75, -1, L::Critical}, {26 * kSecond, 0.75, -1, L::Tight},
          {27 * kSecond, 0.65, -1, L::Tight}, {40 * kSecond, 0.65, -1, L::Tight},
          {41 * kSecond, 0.55, -1, L::Tight}, {46 * kSecond, 0.55, -1, L::Ok}}},
        {"Critical to Ok takes two calm periods",
         {{0, 0.95, -1, L::Ok}, {2 * kSecond, 0.95, -1, L::Critical}, {3 * kSecond, 0.1, -1, L::Critical},
          {8 * kSecond, 0.1, -1, L::Tight}, {9 * kSecond, 0.1, -1, L::Tight}, {13900 * kMs, 0.1, -1, L::Tight},
          {14 * kSecond, 0.1, -1, L::Ok}}},
        {"memory counts at once and calms with hysteresis",
         {{0, 0.0, 0.96, L::Critical}, {1 * kSecond, 0.0, 0.86, L::Critical}, {6 * kSecond, 0.0, 0.86, L::Critical},
          {7 * kSecond, 0.0, 0.81, L::Critical}, {12 * kSecond, 0.0, 0.81, L::Tight},
          {13 * kSecond, 0.0, 0.82, L::Tight}, {14 * kSecond, 0.0, 0.5, L::Tight}, {19 * kSecond, 0.0, 0.5, L::Ok}}},
        {"unknown memory never counts",
         {{0, 0.0, -1.5, L::Ok}, {10 * kSecond, 0.0, -1.5, L::Ok}}},
    };
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        video::detail::HeadroomState state;
        for (const Step &step : scenario.steps) {
            SCOPED_TRACE(step.atNs / kMs);
            const bool known = step.memory >= 0;
            state = video::detail::grade(state, {step.busy, known ? step.memory : 2.0, known, kT0 + step.atNs},
                                         HeadroomThresholds{});
            EXPECT_EQ(state.level, step.expected);
        }
    }
}

GpuHeadroom::Inputs inputs(std::int64_t nowNs, double busy, std::vector<GpuLoadMeter::Row> rows = {},
                           GpuHeadroom::VideoMemory memory = {})
{
    GpuHeadroom::Inputs result;
    result.nowNs = nowNs;
    result.load.busy = busy;
    result.load.rows = std::move(rows);
    result.memory = memory;
    return result;
}

TEST(GpuHeadroom, SamplesGradeAndExplainTheLevel)
{
    GpuHeadroom headroom;
    GpuHeadroom::Inputs next = inputs(kT0, 0.0);
    headroom.setInputsForTest([&next] { return next; });
    QSignalSpy changes(&headroom, &GpuHeadroom::levelChanged);

    headroom.sampleNow();
    EXPECT_EQ(headroom.level(), HeadroomLevel::Ok);
    EXPECT_EQ(headroom.reason(), QStringLiteral("GPU 0% busy"));
    EXPECT_EQ(changes.count(), 0);

    const std::vector<GpuLoadMeter::Row> rows = {{"canvas-1", 12.345, 20.0, 59.6}, {"main", 3.0, 4.0, 60.0}};
    next = inputs(kT0 + kSecond, 0.95, rows);
    headroom.sampleNow();
    EXPECT_EQ(headroom.reason(), QStringLiteral("GPU 95% busy (canvas-1 12.3 ms × 60)"));
    next = inputs(kT0 + 3 * kSecond, 0.95, rows);
    headroom.sampleNow();
    EXPECT_EQ(headroom.level(), HeadroomLevel::Critical);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<HeadroomLevel>(), HeadroomLevel::Critical);
    EXPECT_EQ(changes[0][1].toString(), headroom.reason());
    EXPECT_EQ(headroom.load().rows.size(), 2u);

    // Memory known and tight names the memory instead; the level holds.
    next = inputs(kT0 + 4 * kSecond, 0.95, rows, {8'000'000'000, 6'840'000'000, true});
    headroom.sampleNow();
    EXPECT_EQ(headroom.reason(), QStringLiteral("video memory 6.8 of 8.0 GB"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(headroom.memory().known);
}

TEST(GpuHeadroom, LiveInputsWithoutSourcesAreIdleAndMemoryUnknown)
{
    GpuHeadroom headroom;
    headroom.sampleNow();
    EXPECT_EQ(headroom.level(), HeadroomLevel::Ok);
    EXPECT_EQ(headroom.reason(), QStringLiteral("GPU 0% busy"));
    EXPECT_FALSE(headroom.memory().known);
}

TEST(GpuHealth, ShowsTheGradersLevelReasonAndRows)
{
    GpuHealth health(std::nullopt);
    QList<QPair<QString, QString>> breadcrumbs;
    health.setBreadcrumbSink([&breadcrumbs](const QString &level, const QString &message) {
        breadcrumbs.append({level, message});
    });
    health.setNameResolver([](const QString &id) { return id == QStringLiteral("c1") ? QStringLiteral("Arena") : QString(); });
    GpuHeadroom::Inputs next = inputs(kT0, 0.95, {{"c1", 15.84, 18.0, 60.0}});
    health.headroom().setInputsForTest([&next] { return next; });
    QSignalSpy changed(&health, &GpuHealth::changed);

    health.headroom().sampleNow();
    health.refresh();
    EXPECT_EQ(health.level(), GpuHealth::Ok);
    EXPECT_EQ(health.busyPercent(), 95);
    EXPECT_EQ(health.reason(), QStringLiteral("GPU 95% busy (Arena 15.8 ms × 60)"));
    ASSERT_EQ(health.rows().size(), 1);
    EXPECT_EQ(health.rows()[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Arena"));

    next.nowNs = kT0 + 2 * kSecond;
    health.headroom().sampleNow(); // the level change refreshes at once
    EXPECT_EQ(health.level(), GpuHealth::Critical);
    ASSERT_EQ(breadcrumbs.size(), 1);
    EXPECT_EQ(breadcrumbs[0].first, QStringLiteral("error"));
    const GpuHealth::Snapshot snapshot = health.snapshot();
    EXPECT_EQ(snapshot.level, QStringLiteral("critical"));
    EXPECT_EQ(snapshot.topSources, QStringList{QStringLiteral("Arena: 15.8 ms @ 60")});
    const int changesSoFar = changed.count();
    health.refresh();
    EXPECT_EQ(changed.count(), changesSoFar);
}

// A window drawn by the real timer under a virtual display: it shows up as
// a row under the name it had at its first measured frame.
TEST(GpuLoad, AnAnimatingWindowReportsUnderItsFirstName)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Window {\n"
                      "  width: 320; height: 240\n"
                      "  Rectangle {\n"
                      "    width: 100; height: 100; color: 'red'\n"
                      "    NumberAnimation on rotation { from: 0; to: 360; loops: Animation.Infinite; duration: 1000 }\n"
                      "  }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_NE(window, nullptr);

    video::applySelectedGpuAdapter(window);
    video::applySelectedGpuAdapter(window); // tracked once
    window->setObjectName(QStringLiteral("first-name"));
    window->show();

    const auto rowsNamed = [](const std::string &name) {
        int count = 0;
        for (const GpuLoadMeter::Row &row : video::GpuLoad::meter().snapshot(video::GpuLoad::nowNs()).rows)
            count += row.name == name ? 1 : 0;
        return count;
    };
    while (rowsNamed("first-name") == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window->setObjectName(QStringLiteral("second-name"));
    window->setTitle(QStringLiteral("a title"));
    const video::LoadSnapshot snapshot = video::GpuLoad::meter().snapshot(video::GpuLoad::nowNs());
    ASSERT_EQ(snapshot.rows.size(), 1u);
    EXPECT_GT(snapshot.rows[0].meanMs, 0.0);
    EXPECT_EQ(rowsNamed("first-name"), 1);
    EXPECT_EQ(rowsNamed("second-name"), 0);

    root.reset();
    EXPECT_TRUE(video::GpuLoad::meter().snapshot(video::GpuLoad::nowNs()).rows.empty());
}

} // namespace
