#include "modules/video/runtime/GraphicsSetup.h"

namespace video {

void selectGraphicsApi()
{
}

void applySelectedGpuAdapter(QQuickWindow *window)
{
    if (!window)
        return;
    // Every window renders on the platform's default device, so there is no
    // adapter to apply; registering the window with the GPU load meter comes
    // with the load measurements.
}

} // namespace video
