#include "engine/devices/screens/ScreenIdentity.h"

#include <QGuiApplication>
#include <QScreen>

namespace devices {

QString qtHardwareId(const QString &serial)
{
    if (serial.isEmpty())
        return {};
    return QStringLiteral("qt:") + serial;
}

QString nativeMatchKey(const QScreen *screen)
{
    if (!screen || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return screen->name();
}

} // namespace devices
