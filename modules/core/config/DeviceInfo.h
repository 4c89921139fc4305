#pragma once

#include <QString>

namespace DeviceInfo {

// This computer's host name as the operating system reports it. Per-computer
// data (the media library's folder paths) is keyed by it.
QString deviceName();

} // namespace DeviceInfo
