#include "engine/screens/ScreensLogging.h"

Q_LOGGING_CATEGORY(svlScreens, "svl.screens", QtDebugMsg)
