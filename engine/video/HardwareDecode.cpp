#include "engine/video/HardwareDecode.h"

#include <QtGlobal>

namespace engine {

bool videoHardwareDecodeAllowed()
{
    return !qEnvironmentVariableIsSet("HVX_VIDEO_FORCE_SOFTWARE");
}

} // namespace engine
