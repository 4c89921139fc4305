#include "modules/video/runtime/GraphicsSetup.h"

#include "modules/video/runtime/GpuLoad.h"

namespace video {

void selectGraphicsApi()
{
}

void applySelectedGpuAdapter(QQuickWindow *window)
{
    if (!window)
        return;
    // Every window renders on the platform's default device, so there is no
    // adapter to apply; the window's GPU time goes to the load meter.
    GpuLoad::track(window);
}

} // namespace video
