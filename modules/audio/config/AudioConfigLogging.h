#pragma once

#include <QLoggingCategory>

// "svl.audio.config": the audio configuration and the routing builder.
Q_DECLARE_LOGGING_CATEGORY(svlAudioConfig)
