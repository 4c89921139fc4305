#include "modules/video/runtime/RenderLogging.h"

Q_LOGGING_CATEGORY(lcAvRender, "hvx.av.render", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAvCadence, "hvx.av.cadence", QtInfoMsg)
