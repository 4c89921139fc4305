#include "tests/support/QuickTestSetup.h"

#include "src/entry/BuiltInFonts.h"
#include "tests/support/TestArtifacts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(App_ThemePlugin)
Q_IMPORT_QML_PLUGIN(App_ControlsPlugin)

namespace {

std::vector<std::function<void()>> &suiteTypes()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

} // namespace

quicktest::SuiteTypes::SuiteTypes(std::function<void()> registerTypes)
{
    suiteTypes().push_back(std::move(registerTypes));
}

void QuickTestSetup::applicationAvailable()
{
    QCoreApplication::setOrganizationName(QStringLiteral("OSTREL Solutions"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorix"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    registerBuiltInFonts();

    // The offscreen platform has no pointer, so Qt Quick Controls would turn
    // hover off; the console runs with a mouse, and its controls are tested so.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    qmlRegisterSingletonType<TestArtifacts>("HvxTest", 1, 0, "Artifacts",
                                            [](QQmlEngine *, QJSEngine *) -> QObject * { return new TestArtifacts; });
    for (const auto &registerTypes : suiteTypes())
        registerTypes();
}

void QuickTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
}

void QuickTestSetup::cleanupTestCase()
{
    const QStringList saved = TestArtifacts::savedScreenshots();
    if (saved.isEmpty())
        return;
    std::printf("Screenshots:\n");
    for (const QString &path : saved)
        std::printf("  %s\n", qPrintable(path));
    std::fflush(stdout);
}
