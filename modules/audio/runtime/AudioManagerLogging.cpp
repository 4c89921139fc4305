#include "modules/audio/runtime/AudioManagerLogging.h"

Q_LOGGING_CATEGORY(svlAudioManager, "svl.audio.manager", QtDebugMsg)
