#pragma once

#include "engine/codec/PlaybackReason.h"
#include "engine/videoengine/LiveAudio.h"
#include "engine/videoengine/LiveFrame.h"

#include <cstdint>
#include <string_view>

namespace videoengine {

enum class ProducerStatus : std::int32_t {
    Connecting = 0,
    Live = 1,
    Interrupted = 2,
    Failed = 3,
};

// Where a live producer delivers; every call comes from the producer's own
// thread.
class LiveFrameSink
{
public:
    virtual ~LiveFrameSink() = default;

    virtual void onFrame(LiveFrame frame) = 0;
    // The producer's time line broke (a jump it cannot unwrap, a reconnect).
    virtual void onDiscontinuity() = 0;
    virtual void onStatus(ProducerStatus status, std::string_view text, codec::PlaybackReason reason) = 0;
    virtual void onAudio(const LiveAudio &audio) = 0;
    virtual void onDropped(std::string_view reason) = 0;
};

} // namespace videoengine
