#pragma once

#include <QString>

#include <optional>

namespace DeviceInfo {

// This computer's host name as the operating system reports it, read anew on
// every call. Per-computer data (the media library's folder paths) is keyed by
// it.
QString deviceName();

// Makes deviceName() answer the given name instead of the host name, or the
// host name again with nullopt. Host names differ between test machines and
// containers, so tests that compare against this name set one of their own.
// Not for production code; set it on the GUI thread before anything reads it.
void setDeviceNameOverride(std::optional<QString> name);

} // namespace DeviceInfo
