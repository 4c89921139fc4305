#include "modules/core/config/DeviceInfo.h"

#include <QHostInfo>

namespace DeviceInfo {

namespace {

std::optional<QString> &deviceNameOverride()
{
    static std::optional<QString> name;
    return name;
}

} // namespace

QString deviceName()
{
    if (const std::optional<QString> &name = deviceNameOverride())
        return *name;
    return QHostInfo::localHostName();
}

void setDeviceNameOverride(std::optional<QString> name)
{
    deviceNameOverride() = std::move(name);
}

} // namespace DeviceInfo
