#include "modules/core/config/DeviceInfo.h"

#include <QHostInfo>

namespace DeviceInfo {

QString deviceName()
{
    return QHostInfo::localHostName();
}

} // namespace DeviceInfo
