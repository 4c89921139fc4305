#pragma once

#include <QLoggingCategory>

#include <atomic>

// The canvas renderer's GPU building blocks ("hvx.av.render") and its output
// cadence ("hvx.av.cadence"); info and above by default.
Q_DECLARE_LOGGING_CATEGORY(lcAvRender)
Q_DECLARE_LOGGING_CATEGORY(lcAvCadence)

namespace video::detail {

// True the first time it is called for `flag` in this process. Every
// renderer shares the flags, each on its own render thread, so a warning
// that repeats per frame is printed once and not per renderer.
inline bool firstTime(std::atomic<bool> &flag)
{
    return !flag.exchange(true, std::memory_order_relaxed);
}

} // namespace video::detail
