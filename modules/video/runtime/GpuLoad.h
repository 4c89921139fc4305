#pragma once

#include "modules/video/runtime/GpuLoadMeter.h"

#include <cstdint>
#include <functional>
#include <memory>

class GpuFrameTimer;
class QQuickWindow;

namespace video {

// The process's GPU load meter and the tracking of on-screen windows.
class GpuLoad
{
public:
    // The one meter of the process, made on first use.
    static GpuLoadMeter &meter();

    // The steady clock in nanoseconds.
    static std::int64_t nowNs();

    // Measures the GPU time of every frame the window presents and reports
    // it to the meter, under the window's object name, else its title, else
    // "window", as it reads at the first measured frame. A window is tracked
    // once; null is ignored. Windows without a swap chain (a compositor's
    // offscreen window) report nothing: their owner reports for them.
    static void track(QQuickWindow *window);

    // Tests: the frame timer each newly tracked window gets on its render
    // thread; empty restores the platform's timer.
    using TimerFactory = std::function<std::unique_ptr<GpuFrameTimer>()>;
    static void setFrameTimerFactoryForTest(TimerFactory factory);
};

} // namespace video
