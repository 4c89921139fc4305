#pragma once

#include <QLoggingCategory>

namespace engine {

// Where the audio facade's warnings go, beside the engine's own audio lines.
Q_DECLARE_LOGGING_CATEGORY(lcAudioBridge)

} // namespace engine
