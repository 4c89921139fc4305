#include "modules/audio/config/AudioConfigLogging.h"

Q_LOGGING_CATEGORY(svlAudioConfig, "svl.audio.config", QtDebugMsg)
