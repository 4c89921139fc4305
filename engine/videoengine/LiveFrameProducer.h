#pragma once

namespace videoengine {

class LiveFrameSink;

// Something that receives a live stream on a thread of its own and hands
// decoded pictures and sound to a sink.
class LiveFrameProducer
{
public:
    virtual ~LiveFrameProducer() = default;

    // False when it cannot start; it has then reported status Failed with
    // the reason.
    virtual bool start(LiveFrameSink &sink) = 0;
    // Ends delivery and joins the thread; no call reaches the sink after it.
    virtual void stop() = 0;
};

} // namespace videoengine
