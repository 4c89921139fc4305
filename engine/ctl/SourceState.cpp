#include "engine/ctl/SourceState.h"

namespace ctl {

const char *toString(SourceState state)
{
    switch (state) {
    case SourceState::Empty:
        return "Empty";
    case SourceState::Loading:
        return "Loading";
    case SourceState::Ready:
        return "Ready";
    case SourceState::Playing:
        return "Playing";
    case SourceState::Paused:
        return "Paused";
    case SourceState::Stopping:
        return "Stopping";
    case SourceState::Error:
        return "Error";
    }
    return "?";
}

} // namespace ctl
