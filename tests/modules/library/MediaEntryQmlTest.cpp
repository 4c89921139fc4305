#include "modules/library/models/MediaEntry.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(App_LibraryPlugin)

namespace {

QQmlComponent *compile(QQmlEngine &engine, const QByteArray &document)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    auto *component = new QQmlComponent(&engine, &engine);
    component->setData(document, QUrl(QStringLiteral("qrc:/MediaEntryQmlTest.qml")));
    return component;
}

// The user interface holds entries that the library hands out and reads
// them, but cannot make one of its own.
TEST(MediaEntryQmlTest, UserInterfaceReadsEntriesButCannotCreateThem)
{
    QQmlEngine engine;
    MediaEntry entry;
    entry.setFilename(QStringLiteral("goal.wav"));
    entry.setDuration(3725.0);
    engine.rootContext()->setContextProperty(QStringLiteral("givenEntry"), &entry);

    QQmlComponent *reader = compile(engine, "import QtQml\n"
                                            "import App.Library\n"
                                            "QtObject {\n"
                                            "  property MediaEntry held: givenEntry\n"
                                            "  property string shown: held.displayName() + ' ' + held.durationString()\n"
                                            "  property string type: held.mediaType\n"
                                            "}\n");
    std::unique_ptr<QObject> object(reader->create());
    ASSERT_NE(object, nullptr) << reader->errorString().toStdString();
    EXPECT_EQ(object->property("shown").toString(), QStringLiteral("goal.wav 62:05"));
    EXPECT_EQ(object->property("type").toString(), QStringLiteral("Audio"));

    QQmlComponent *maker = compile(engine, "import QtQml\n"
                                           "import App.Library\n"
                                           "MediaEntry {}\n");
    EXPECT_TRUE(maker->isError());
    EXPECT_TRUE(maker->errorString().contains(QStringLiteral("Media entries come from the media library")))
        << maker->errorString().toStdString();
}

} // namespace
