#pragma once

#include "engine/clk/Rational.h"

#include <QString>

#include <cstdint>
#include <string>

// The wanted state of one output leg, as a feature module describes it to
// the leg runtime manager.
struct LegSpec
{
    // The physical output the leg drives; also the leg's key.
    QString outputId;
    // Canvas id, "#", sync group (UTF-8); empty when the leg has no production.
    std::string productionKey;
    bool enabled = false;
    clk::Rational rate{60, 1};
    std::int64_t latencyOffsetNs = 0;
    // The name the transport publishes under; empty lets it use the output id.
    QString sourceName;
};
