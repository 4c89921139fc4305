#pragma once

#include <memory>

// GPU time of whole frames, measured by the graphics driver. Every call is
// made on the thread that renders, with its graphics context current (for a
// Qt Quick window: between beginExternalCommands and endExternalCommands).
// Nothing here waits for the GPU: the times of a frame arrive one or more
// frames later.
class GpuFrameTimer
{
public:
    virtual ~GpuFrameTimer() = default;

    // Mark the start and the end of the GPU work of one frame.
    virtual void frameBegin() = 0;
    virtual void frameEnd() = 0;

    // Seconds the GPU spent on the newest frame whose times arrived since the
    // last call; 0 when none arrived or the driver cannot measure.
    virtual double takeCompletedSeconds() = 0;

    // Frees the driver objects; the context must still be current.
    virtual void release() = 0;

    // The platform's timer: OpenGL timestamp queries (GL_ARB_timer_query or
    // desktop OpenGL 3.3). Without them it answers 0 for every frame.
    static std::unique_ptr<GpuFrameTimer> create();
};
