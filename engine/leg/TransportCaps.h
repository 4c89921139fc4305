#pragma once

#include "engine/clk/Rational.h"

namespace leg {

// What a transport carries, read once when its leg starts.
struct TransportCaps
{
    bool sendsVideo = false;
    bool sendsAudio = false;
    clk::Rational frameRate;
};

} // namespace leg
