#include "engine/bridge/AudioBridgeLogging.h"

namespace engine {

Q_LOGGING_CATEGORY(lcAudioBridge, "hvx.av.audio")

} // namespace engine
