// The wrapper types through which App.Core publishes program-owned objects:
// null until published, never handed to the user-interface engine, and
// usable from a document that imports App.Core.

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

namespace {

// One wrapper seen through its static pointer and its creation function.
struct Wrapper
{
    const char *name;
    std::function<QObject *()> make;
    std::function<void(QObject *)> publish;
    std::function<QObject *(QQmlEngine *)> create;
};

template <typename Foreign, typename Object>
Wrapper wrapper(const char *name, std::function<Object *()> make)
{
    return {name, [make] { return make(); },
            [](QObject *object) { Foreign::s_instance = static_cast<Object *>(object); },
            [](QQmlEngine *engine) -> QObject * { return Foreign::create(engine, engine); }};
}

QList<Wrapper> wrappers()
{
    return {
        wrapper<ConfigForeign, ConfigManager>("Config", [] { return new ConfigManager; }),
        wrapper<CoreManagerForeign, CoreManager>("CoreManager", [] { return new CoreManager; }),
        wrapper<LogModelForeign, LoggingModel>("LogModel", [] {
            // A log folder of its own, so no test writes into the profile.
            static QTemporaryDir logs;
            LoggingModel::FileSetup setup;
            setup.logsFolder = logs.path();
            return new LoggingModel(setup);
        }),
        wrapper<LogFilterModelForeign, LogFilterProxyModel>("LogFilterModel", [] { return new LogFilterProxyModel; }),
        wrapper<ShowUsageForeign, ShowUsageIndex>("ShowUsage", [] { return new ShowUsageIndex; }),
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
