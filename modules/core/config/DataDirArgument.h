#pragma once

#include "modules/core/config/DataDirResult.h"

#include <QStringList>

namespace core {

// Reads --data-dir (as "--data-dir PATH" or "--data-dir=PATH") from the full
// command line, program path first, and checks that the folder can be made and
// written. Safe to call before the application object exists.
DataDirResult resolveDataDirArgument(const QStringList &arguments);

} // namespace core
