// The wrapper types through which App.Core and the feature modules publish
// program-owned objects: null until published, never handed to the
// user-interface engine, and found by a document under their module's name.

#include "modules/control/config/ControlConfigForeign.h"
#include "modules/control/runtime/ControlRuntimeForeign.h"
#include "modules/outputs/viewmodels/FoundHardwareViewModelForeign.h"
#include "modules/outputs/viewmodels/PatchViewModelForeign.h"
#include "modules/outputs/viewmodels/VenueListViewModelForeign.h"
#include "modules/overlay/config/OverlayConfigForeign.h"
#include "modules/overlay/runtime/OverlayManagerForeign.h"
#include "modules/perimeter/runtime/PerimeterManagerForeign.h"
#include "modules/proofofplay/config/SponsorConfigForeign.h"
#include "modules/proofofplay/runtime/PlayLoggerForeign.h"
#include "modules/proofofplay/runtime/SponsorRangesForeign.h"
#include "modules/sequence/runtime/SequenceManagerForeign.h"
#include "modules/streams/runtime/StreamStripForeign.h"
#include "modules/svlimport/viewmodels/SvlImportForeign.h"
#include "modules/video/runtime/CanvasManagerForeign.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "src/appcore/LogFilterModelForeign.h"
#include "src/appcore/LogModelForeign.h"
#include "src/appcore/ShowUsageForeign.h"

#include "tests/modules/core/usage/FakeUsageProvider.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(App_CorePlugin)
Q_IMPORT_QML_PLUGIN(App_VideoPlugin)
Q_IMPORT_QML_PLUGIN(App_OutputsPlugin)
Q_IMPORT_QML_PLUGIN(App_ProofOfPlayPlugin)
Q_IMPORT_QML_PLUGIN(App_StreamsPlugin)
Q_IMPORT_QML_PLUGIN(App_SequencePlugin)
Q_IMPORT_QML_PLUGIN(App_PerimeterPlugin)
Q_IMPORT_QML_PLUGIN(App_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(App_ControlPlugin)
Q_IMPORT_QML_PLUGIN(App_SvlImportPlugin)

namespace {

// One wrapper seen through its static pointer and its creation function.
struct Wrapper
{
    const char *module;
    const char *name;
    std::function<QObject *()> make;
    std::function<void(QObject *)> publish;
    std::function<QObject *(QQmlEngine *)> create;
};

template <typename Foreign, typename Object>
Wrapper wrapper(const char *module, const char *name, std::function<Object *()> make)
{
    return {module, name, [make] { return make(); },
            [](QObject *object) { Foreign::s_instance = static_cast<Object *>(object); },
            [](QQmlEngine *engine) -> QObject * { return Foreign::create(engine, engine); }};
}

QList<Wrapper> wrappers()
{
    return {
        wrapper<ConfigForeign, ConfigManager>("App.Core", "Config", [] { return new ConfigManager; }),
        wrapper<CoreManagerForeign, CoreManager>("App.Core", "CoreManager", [] { return new CoreManager; }),
        wrapper<LogModelForeign, LoggingModel>("App.Core", "LogModel", [] {
            // A log folder of its own, so no test writes into the profile.
            static QTemporaryDir logs;
            LoggingModel::FileSetup setup;
            setup.logsFolder = logs.path();
            return new LoggingModel(setup);
        }),
        wrapper<LogFilterModelForeign, LogFilterProxyModel>("App.Core", "LogFilterModel",
                                                            [] { return new LogFilterProxyModel; }),
        wrapper<ShowUsageForeign, ShowUsageIndex>("App.Core", "ShowUsage", [] { return new ShowUsageIndex; }),
        wrapper<CanvasManagerForeign, CanvasManager>("App.Video", "CanvasManager",
                                                     [] { return new CanvasManager(nullptr); }),
        wrapper<PatchViewModelForeign, PatchViewModel>("App.Outputs", "Patch", [] { return new PatchViewModel; }),
        wrapper<FoundHardwareViewModelForeign, FoundHardwareViewModel>("App.Outputs", "FoundHardware",
                                                                       [] { return new FoundHardwareViewModel; }),
        wrapper<VenueListViewModelForeign, VenueListViewModel>("App.Outputs", "Venues",
                                                               [] { return new VenueListViewModel; }),
        wrapper<SponsorConfigForeign, SponsorConfigManager>("App.ProofOfPlay", "SponsorConfig",
                                                            [] { return new SponsorConfigManager; }),
        wrapper<SponsorRangesForeign, SponsorRangeManager>("App.ProofOfPlay", "SponsorRanges",
                                                           [] { return new SponsorRangeManager; }),
        wrapper<PlayLoggerForeign, PlayLogger>("App.ProofOfPlay", "PlayLogger", [] { return new PlayLogger; }),
        wrapper<StreamStripForeign, StreamStripModel>("App.Streams", "StreamStrip",
                                                      [] { return new StreamStripModel; }),
        wrapper<SequenceManagerForeign, SequenceManager>("App.Sequence", "SequenceManager",
                                                         [] { return new SequenceManager; }),
        wrapper<PerimeterManagerForeign, PerimeterManager>("App.Perimeter", "PerimeterManager",
                                                           [] { return new PerimeterManager; }),
        wrapper<OverlayConfigForeign, OverlayConfigManager>("App.Overlay", "OverlayConfig",
                                                            [] { return new OverlayConfigManager; }),
        wrapper<OverlayManagerForeign, OverlayManager>("App.Overlay", "OverlayManager",
                                                       [] { return new OverlayManager; }),
        wrapper<ControlConfigForeign, ControllerConfigManager>("App.Control", "ControlConfig",
                                                               [] { return new ControllerConfigManager; }),
        wrapper<ControlRuntimeForeign, ControlManager>("App.Control", "ControlRuntime",
                                                       [] { return new ControlManager; }),
        wrapper<SvlImportForeign, SvlImportViewModel>("App.SvlImport", "SvlImport",
                                                      [] { return new SvlImportViewModel; }),
    };
}

TEST(ForeignSingletons, AnswerNullUntilPublishedAndStayProgramOwned)
{
    for (const Wrapper &w : wrappers()) {
        SCOPED_TRACE(w.name);
        // No parent, so only the ownership mark keeps an engine from deleting it.
        std::unique_ptr<QObject> object(w.make());
        QPointer<QObject> guard(object.get());
        {
            QQmlEngine engine;
            EXPECT_EQ(w.create(&engine), nullptr);

            w.publish(object.get());
            EXPECT_EQ(w.create(&engine), object.get());
            EXPECT_EQ(QJSEngine::objectOwnership(object.get()), QJSEngine::CppOwnership);
            engine.collectGarbage();
        }
        EXPECT_FALSE(guard.isNull());
        w.publish(nullptr);
    }
}

// A document finds each singleton under its user-interface name in the
// module that publishes it.
TEST(ForeignSingletons, DocumentsFindEachUnderItsModule)
{
    for (const Wrapper &w : wrappers()) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<QObject> object(w.make());
        w.publish(object.get());
        {
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData(QStringLiteral("import QtQml\nimport %1\nQtObject { property var found: %2 }")
                                  .arg(QLatin1String(w.module), QLatin1String(w.name))
                                  .toUtf8(),
                              QUrl());
            std::unique_ptr<QObject> document(component.create());
            ASSERT_TRUE(document) << qPrintable(component.errorString());
            EXPECT_EQ(document->property("found").value<QObject *>(), object.get());
        }
        w.publish(nullptr);
    }
}

class ShowUsageSingleton : public ::testing::Test
{
protected:
    ShowUsageSingleton()
    {
        provider.answer(QStringLiteral("bus"), QStringLiteral("b1"),
                        {{QStringLiteral("sequence"), QStringLiteral("Intro"), {}, {}},
                         {QStringLiteral("rotation"), QStringLiteral("Main"), QStringLiteral("3"), {}}});
        index->addProvider(&provider);
    }
    ~ShowUsageSingleton() override { ShowUsageForeign::s_instance = nullptr; }

    FakeUsageProvider provider;
    std::unique_ptr<ShowUsageIndex> index = std::make_unique<ShowUsageIndex>();
};

TEST_F(ShowUsageSingleton, DocumentsImportingAppCoreQueryIt)
{
    ShowUsageForeign::s_instance = index.get();
    QPointer<ShowUsageIndex> guard(index.get());
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import App.Core
            QtObject {
                property string counts: ShowUsage.usageOf("bus", "b1")
                    .map(r => r.kind + "=" + r.label + ":" + r.count).join(",")
                property string texts: ShowUsage.dependentsOf("bus", "b1").join("|")
                property bool numeric: typeof ShowUsage.usageOf("bus", "b1")[0].count === "number"
            }
        )", QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << qPrintable(component.errorString());
        EXPECT_EQ(object->property("counts").toString(),
                  QStringLiteral("hotButton=Hot buttons:0,canvasSound=Canvases (sound):0,"
                                 "sequence=Sequences:1,rotation=Rotations:1"));
        EXPECT_EQ(object->property("texts").toString(),
                  QStringLiteral("Sequence \"Intro\"|Rotation \"Main\" ") + QChar(0x00B7)
                      + QStringLiteral(" lane 3"));
        EXPECT_TRUE(object->property("numeric").toBool());
        object.reset();
        engine.collectGarbage();
    }
    EXPECT_FALSE(guard.isNull());
}

} // namespace
