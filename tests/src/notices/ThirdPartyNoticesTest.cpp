#include "src/notices/ThirdPartyNotices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(hvxPlugin)

namespace {

struct Logged
{
    QtMsgType type;
    QString category;
    QString text;
};

std::vector<Logged> g_logged;

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_logged.push_back({type, QString::fromUtf8(context.category), text});
}

QString writeNotices(const QString &text)
{
    const QString path = QDir(qEnvironmentVariable("HVX_TEST_TMP", QDir::tempPath()))
                             .filePath(QStringLiteral("notices.txt"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

class NoticesFromFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString r(64, QLatin1Char('='));
        const QStringList text{QStringLiteral("Licences of bundled components."),
                               r, QStringLiteral("Qt 6"), r, QStringLiteral("Qt text"),
                               r, QStringLiteral("libebur128"), r, QStringLiteral("MIT"),
                               r, QStringLiteral("Roboto Condensed"), r, QStringLiteral("OFL, ünïcode")};
        notices = std::make_unique<ThirdPartyNotices>(writeNotices(text.join(QLatin1Char('\n'))));
    }

    std::unique_ptr<ThirdPartyNotices> notices;
};

} // namespace

TEST_F(NoticesFromFile, ListsComponentsInOrderWithTheirTexts)
{
    EXPECT_TRUE(notices->available());
    EXPECT_EQ(notices->components(),
              (QStringList{"Overview", "Qt 6", "libebur128", "Roboto Condensed"}));
    EXPECT_EQ(notices->licenseText(QStringLiteral("Roboto Condensed")), QStringLiteral("OFL, ünïcode"));
    EXPECT_EQ(notices->licenseText(QStringLiteral("Overview")),
              QStringLiteral("Licences of bundled components."));
}

TEST_F(NoticesFromFile, UnknownComponentHasNoText)
{
    EXPECT_EQ(notices->licenseText(QStringLiteral("FFmpeg")), QString());
    EXPECT_EQ(notices->licenseText(QStringLiteral("qt 6")), QString()) << "names are exact";
}

TEST_F(NoticesFromFile, SearchIgnoresCaseAndSurroundingSpace)
{
    const struct
    {
        const char *needle;
        QStringList expected;
    } cases[] = {
        {"", {"Overview", "Qt 6", "libebur128", "Roboto Condensed"}},
        {"    ", {"Overview", "Qt 6", "libebur128", "Roboto Condensed"}},
        {"EBUR", {"libebur128"}},
        {"  qt ", {"Qt 6"}},
        {"o", {"Overview", "Roboto Condensed"}},
        {"ffmpeg", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(notices->search(QString::fromUtf8(c.needle)), c.expected);
    }
}

TEST(ThirdPartyNotices, MissingResourceWarnsAndLeavesTheListEmpty)
{
    g_logged.clear();
    const auto previous = qInstallMessageHandler(record);
    ThirdPartyNotices notices(QStringLiteral(":/legal/no-such-notices.txt"));
    qInstallMessageHandler(previous);

    EXPECT_FALSE(notices.available());
    EXPECT_TRUE(notices.components().isEmpty());
    EXPECT_TRUE(notices.search(QString()).isEmpty());
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].type, QtWarningMsg);
    EXPECT_EQ(g_logged[0].category, QStringLiteral("hvx.legal.notices"));
    EXPECT_EQ(g_logged[0].text,
              QStringLiteral("THIRD-PARTY-NOTICES.txt is missing from the binary's resources; "
                             "the licences dialog will be empty"));
}

TEST(ThirdPartyNotices, HeadinglessTextIsNotAvailableAndDoesNotWarn)
{
    g_logged.clear();
    const auto previous = qInstallMessageHandler(record);
    ThirdPartyNotices empty(writeNotices(QStringLiteral("\n   \n")));
    qInstallMessageHandler(previous);

    EXPECT_FALSE(empty.available());
    EXPECT_TRUE(g_logged.empty());
}

TEST(ThirdPartyNotices, BundledNoticesStartWithTheOverviewAndCoverQt)
{
    ThirdPartyNotices bundled;
    ASSERT_TRUE(bundled.available()) << "the build must embed the notices resource";
    const QStringList components = bundled.components();
    EXPECT_EQ(components.value(0), QStringLiteral("Overview"));
    EXPECT_TRUE(components.contains(QStringLiteral("Qt 6")));
    for (const auto &name : components)
        EXPECT_FALSE(bundled.licenseText(name).isEmpty()) << name.toStdString();
}

TEST(ThirdPartyNotices, DocumentsReachTheSingletonOfTheAppModule)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport hvx\n"
                      "QtObject {\n"
                      "  property bool available: ThirdPartyNotices.available\n"
                      "  property var found: ThirdPartyNotices.search('qt')\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/test/Probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    EXPECT_TRUE(probe->property("available").toBool());
    EXPECT_TRUE(probe->property("found").toStringList().contains(QStringLiteral("Qt 6")));
}
