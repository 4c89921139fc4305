#pragma once

#include <QLoggingCategory>

// "svl.audio.manager": the audio manager, its devices, leg health and test
// tone.
Q_DECLARE_LOGGING_CATEGORY(svlAudioManager)
