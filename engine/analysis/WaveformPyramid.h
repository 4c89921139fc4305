#pragma once

#include "engine/analysis/WfhxFormat.h"

#include <array>
#include <cstdint>

// Appends levels 1 to 4 to a waveform that holds exactly its finest level,
// each merging groups of four blocks of the level below. `factors` holds the
// block sizes of all five levels; entries 1 to 4 label the new levels.
void buildPyramidLevels(WfhxFormat::WaveformData &data, const std::array<std::int32_t, 5> &factors);
