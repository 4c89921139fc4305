#pragma once

#include <QLoggingCategory>

// GPU choice, GPU health and graphics failure reports ("svl.video.gpu").
Q_DECLARE_LOGGING_CATEGORY(svlVideoGpu)
// The canvas compositor and the graphics failures of the user-interface
// windows ("hvx.av.compositor"); info and above by default.
Q_DECLARE_LOGGING_CATEGORY(lcAvCompositor)
