#pragma once

#include <QMetaType>

#include <cstdint>

namespace video {

enum class HeadroomLevel : int { Ok = 0, Tight = 1, Critical = 2 };

// When load and video memory count as tight or critical, and how long each
// state must last before the level moves.
struct HeadroomThresholds
{
    double loadTight = 0.7;
    double loadCritical = 0.9;
    std::int64_t tightHoldNs = 3'000'000'000;
    std::int64_t criticalHoldNs = 2'000'000'000;
    double memoryTight = 0.8;
    double memoryCritical = 0.95;
    // How far below the current level's thresholds load and memory must fall
    // before a step down counts as calm.
    double hysteresis = 0.1;
    std::int64_t calmHoldNs = 5'000'000'000;
};

namespace detail {

struct HeadroomState
{
    HeadroomLevel level = HeadroomLevel::Ok;
    std::int64_t tightSinceNs = -1; // -1: not running
    std::int64_t criticalSinceNs = -1;
    std::int64_t calmSinceNs = -1;
};

struct HeadroomSample
{
    double load = 0.0;           // busy fraction
    double memoryFraction = 0.0; // used ÷ budget, 0 when unknown
    bool memoryKnown = false;
    std::int64_t nowNs = 0;
};

// One grading step. Going up waits for the load hold times (memory counts at
// once); going down waits for a calm period for every single step.
HeadroomState grade(HeadroomState state, const HeadroomSample &sample, const HeadroomThresholds &thresholds);

} // namespace detail
} // namespace video

Q_DECLARE_METATYPE(video::HeadroomLevel)
