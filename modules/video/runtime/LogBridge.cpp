#include "modules/video/runtime/LogBridge.h"

namespace logbridge {

void installQtLogBridge()
{
}

} // namespace logbridge
