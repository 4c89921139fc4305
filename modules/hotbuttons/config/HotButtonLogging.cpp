#include "modules/hotbuttons/config/HotButtonLogging.h"

Q_LOGGING_CATEGORY(svlSlotsManager, "svl.slots.manager", QtDebugMsg)
Q_LOGGING_CATEGORY(svlSlotsConfig, "svl.slots.config", QtDebugMsg)
Q_LOGGING_CATEGORY(svlSlotsLayer, "svl.slots.layer", QtDebugMsg)
Q_LOGGING_CATEGORY(svlSlotsData, "svl.slots.data", QtDebugMsg)
