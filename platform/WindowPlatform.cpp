#include "platform/WindowPlatform.h"

namespace video {

// The X11 and offscreen plug-ins this build runs on have no global menu bar
// to lift a window over and no content aspect lock of their own: the window
// is left as it is and the caller corrects drags itself.
void raiseWindowAboveMenuBar(QWindow *) {}

bool lockWindowContentAspectRatio(QWindow *, int, int)
{
    return false;
}

} // namespace video
