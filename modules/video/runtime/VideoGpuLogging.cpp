#include "modules/video/runtime/VideoGpuLogging.h"

Q_LOGGING_CATEGORY(svlVideoGpu, "svl.video.gpu")
Q_LOGGING_CATEGORY(lcAvCompositor, "hvx.av.compositor", QtInfoMsg)
