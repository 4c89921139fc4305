#include "modules/video/runtime/GpuHealth.h"
#include "modules/video/runtime/GpuHealthForeign.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(App_VideoPlugin)

namespace {

gpu::GpuSelection discreteSelection()
{
    gpu::GpuSelection selection;
    selection.adapter.name = "Discrete 8G";
    selection.adapter.luid = {7, 1};
    selection.adapter.index = 1;
    selection.adapter.dedicatedVideoMemory = 8ull << 30;
    selection.adapter.vendorId = 0x1234;
    selection.adapter.integrated = false;
    selection.adapter.driverVersion = "31.0.15.3623";
    selection.source = gpu::GpuSelectionSource::DiscreteOverride;
    return selection;
}

TEST(GpuHealth, ProcessInstanceIsTheFirstMonitorUntilItGoes)
{
    ASSERT_EQ(GpuHealth::instance(), nullptr);
    auto first = std::make_unique<GpuHealth>(std::nullopt);
    GpuHealth second(std::nullopt);
    EXPECT_EQ(GpuHealth::instance(), first.get());

    first.reset();
    EXPECT_EQ(GpuHealth::instance(), nullptr);
}

TEST(GpuHealth, AdapterPropertiesComeFromTheSelection)
{
    const GpuHealth chosen(discreteSelection());
    EXPECT_TRUE(chosen.adapterKnown());
    EXPECT_EQ(chosen.adapterName(), QStringLiteral("Discrete 8G"));
    EXPECT_FALSE(chosen.integrated());
    EXPECT_EQ(chosen.driverVersion(), QStringLiteral("31.0.15.3623"));
    EXPECT_EQ(chosen.selectionSource(), QStringLiteral("discrete-override"));

    const GpuHealth none(std::nullopt);
    EXPECT_FALSE(none.adapterKnown());
    EXPECT_TRUE(none.adapterName().isEmpty());
    EXPECT_FALSE(none.integrated());
    EXPECT_TRUE(none.driverVersion().isEmpty());
    EXPECT_TRUE(none.selectionSource().isEmpty());
}

TEST(GpuHealth, UngradedMonitorIsOkWithoutFiguresAndNeverWarns)
{
    GpuHealth health(discreteSelection());
    int warnings = 0;
    QObject::connect(&health, &GpuHealth::videoStartWarning, [&warnings] { ++warnings; });

    health.noteVideoStarting();

    EXPECT_EQ(health.level(), GpuHealth::Ok);
    EXPECT_EQ(health.busyPercent(), 0);
    EXPECT_FALSE(health.memoryKnown());
    EXPECT_TRUE(health.rows().isEmpty());
    EXPECT_EQ(warnings, 0);
    const GpuHealth::Snapshot snapshot = health.snapshot();
    EXPECT_EQ(snapshot.level, QStringLiteral("ok"));
    EXPECT_TRUE(snapshot.reason.isEmpty());
    EXPECT_EQ(snapshot.busyPercent, 0);
    EXPECT_FALSE(snapshot.memoryUsedMb.has_value());
    EXPECT_FALSE(snapshot.memoryBudgetMb.has_value());
    EXPECT_TRUE(snapshot.topSources.isEmpty());
}

TEST(GpuHealth, NameResolverGivesDisplayNamesAndFallsBackToTheId)
{
    GpuHealth health(std::nullopt);
    EXPECT_EQ(health.displayName(QStringLiteral("c1")), QStringLiteral("c1"));
    health.setNameResolver([](const QString &id) { return id == QStringLiteral("c1") ? QStringLiteral("Main") : QString(); });
    EXPECT_EQ(health.displayName(QStringLiteral("c1")), QStringLiteral("Main"));
    EXPECT_EQ(health.displayName(QStringLiteral("c2")), QStringLiteral("c2"));
}

TEST(GpuHealth, UserInterfaceReachesTheMonitorAsSingleton)
{
    GpuHealth health(discreteSelection());
    GpuHealthForeign::s_instance = &health;

    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQml\n"
                          "import App.Video\n"
                          "QtObject {\n"
                          "  property string name: GpuHealth.adapterName\n"
                          "  property string source: GpuHealth.selectionSource\n"
                          "  property bool okIsZero: GpuHealth.Ok === 0 && GpuHealth.Critical === 2\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/GpuHealthTest.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        EXPECT_EQ(object->property("name").toString(), QStringLiteral("Discrete 8G"));
        EXPECT_EQ(object->property("source").toString(), QStringLiteral("discrete-override"));
        EXPECT_TRUE(object->property("okIsZero").toBool());
    }
    // The engine is gone and the monitor is still alive: the engine did not own it.
    EXPECT_EQ(health.adapterName(), QStringLiteral("Discrete 8G"));
    GpuHealthForeign::s_instance = nullptr;
}

} // namespace
