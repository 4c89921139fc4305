#include "engine/ctl/SourceTrigger.h"

namespace ctl {

const char *toString(SourceTrigger trigger)
{
    switch (trigger) {
    case SourceTrigger::Load:
        return "Load";
    case SourceTrigger::LoadOk:
        return "LoadOk";
    case SourceTrigger::LoadFail:
        return "LoadFail";
    case SourceTrigger::Play:
        return "Play";
    case SourceTrigger::Pause:
        return "Pause";
    case SourceTrigger::Resume:
        return "Resume";
    case SourceTrigger::Stop:
        return "Stop";
    case SourceTrigger::StopFade:
        return "StopFade";
    case SourceTrigger::StopComplete:
        return "StopComplete";
    case SourceTrigger::EndReached:
        return "EndReached";
    case SourceTrigger::ErrorOccurred:
        return "ErrorOccurred";
    case SourceTrigger::Reset:
        return "Reset";
    }
    return "?";
}

} // namespace ctl
