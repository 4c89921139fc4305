#include "modules/core/usage/ShowUsageForeign.h"

#include "tests/modules/core/usage/FakeUsageProvider.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqml.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The wrapper registered under a module of the test's own, as App.Core will do.
void registerOnce()
{
    static const bool registered = [] {
        qmlRegisterTypesAndRevisions<ShowUsageForeign>("HvxTest.Usage", 1);
        return true;
    }();
    Q_UNUSED(registered);
}

class ShowUsageSingleton : public ::testing::Test
{
protected:
    ShowUsageSingleton()
    {
        registerOnce();
        provider.answer(QStringLiteral("bus"), QStringLiteral("b1"),
                        {{QStringLiteral("sequence"), QStringLiteral("Intro"), {}, {}},
                         {QStringLiteral("rotation"), QStringLiteral("Main"), QStringLiteral("3"), {}}});
        index->addProvider(&provider);
    }
    ~ShowUsageSingleton() override { ShowUsageForeign::s_instance = nullptr; }

    FakeUsageProvider provider;
    // No parent, so only the ownership mark keeps an engine from deleting it.
    std::unique_ptr<ShowUsageIndex> index = std::make_unique<ShowUsageIndex>();
};

TEST_F(ShowUsageSingleton, AnswersNullUntilPublished)
{
    QQmlEngine engine;
    EXPECT_EQ(ShowUsageForeign::create(&engine, &engine), nullptr);

    ShowUsageForeign::s_instance = index.get();
    EXPECT_EQ(ShowUsageForeign::create(&engine, &engine), index.get());
    EXPECT_EQ(QJSEngine::objectOwnership(index.get()), QJSEngine::CppOwnership);
}

TEST_F(ShowUsageSingleton, DocumentsQueryItAndTheEngineNeverDeletesIt)
{
    ShowUsageForeign::s_instance = index.get();
    QPointer<ShowUsageIndex> guard(index.get());
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import HvxTest.Usage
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
