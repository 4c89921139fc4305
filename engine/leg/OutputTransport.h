#pragma once

#include "engine/leg/AudioSubmission.h"
#include "engine/leg/TransportCaps.h"
#include "engine/leg/VideoSubmission.h"

namespace leg {

// Where one output leg delivers pictures and sound (an NDI sender, say).
// open and close run on the GUI thread while no leg thread runs; everything
// else runs on the leg thread. The sends' answers are advisory: the runner
// goes on at the next deadline either way.
class OutputTransport
{
public:
    virtual ~OutputTransport() = default;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual TransportCaps caps() const = 0;
    // Someone receives the stream now; asked every 15 ticks.
    virtual bool wantsFrames() const = 0;
    virtual bool sendVideo(const VideoSubmission &submission) = 0;
    virtual bool sendAudio(const AudioSubmission &submission) = 0;
};

} // namespace leg
