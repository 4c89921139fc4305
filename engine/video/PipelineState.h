#pragma once

#include <QMetaType>

#include <cstdint>

namespace engine {

// What a canvas shows after a change of its selection.
enum class PipelineState : std::int32_t {
    Idle = 0,    // only its idle branch
    Content = 1, // at least one source besides it
};

} // namespace engine

Q_DECLARE_METATYPE(engine::PipelineState)
