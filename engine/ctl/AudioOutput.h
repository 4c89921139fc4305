#pragma once

#include "engine/ctl/Transition.h"

#include <string>

namespace ctl {

// An output that plays a source's sound. The show starts a source's audio on
// it and later lets it go, pausing (held claims) or stopping it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void startContent(const std::string &sourceId, const Transition &transition) = 0;
    virtual void yieldContent(const std::string &sourceId, const Transition &transition, bool pause) = 0;
};

} // namespace ctl
