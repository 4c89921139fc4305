#include "modules/core/logging/CoreLogging.h"

Q_LOGGING_CATEGORY(svlCoreConfig, "svl.core.config", QtDebugMsg)
Q_LOGGING_CATEGORY(svlCoreError, "svl.core.error", QtDebugMsg)
