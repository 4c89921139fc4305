#include "tests/engine/devices/screens/OffscreenScreens.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <qpa/qplatformnativeinterface.h>

namespace screenstest {

namespace {

QJsonObject configuration(const QList<ScreenSpec> &screens)
{
    QJsonArray list;
    for (const ScreenSpec &screen : screens) {
        list.append(QJsonObject{{"name", screen.name},
                                {"x", screen.geometry.x()},
                                {"y", screen.geometry.y()},
                                {"width", screen.geometry.width()},
                                {"height", screen.geometry.height()},
                                {"logicalDpi", screen.logicalDpi},
                                {"logicalBaseDpi", 96},
                                {"dpr", 1}});
    }
    return QJsonObject{{"synchronousWindowSystemEvents", true},
                       {"windowFrameMargins", false},
                       {"screens", list}};
}

} // namespace

QList<ScreenSpec> defaultScreens()
{
    return {{QStringLiteral("left"), QRect(0, 0, 1920, 1080)},
            {QStringLiteral("right"), QRect(1920, 0, 1280, 720)}};
}

void useScreensFile(const QList<ScreenSpec> &screens)
{
    QString folder = qEnvironmentVariable("HVX_TEST_TMP");
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(configuration(screens)).toJson());
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
}

void setScreens(const QList<ScreenSpec> &screens)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    using SetConfiguration = void (*)(const QJsonObject &, QPlatformNativeInterface *);
    auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    if (set)
        set(configuration(screens), native);
}

} // namespace screenstest
