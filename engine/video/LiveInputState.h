#pragma once

#include "engine/videoengine/LiveSourceStats.h"

#include <QDataStream>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace engine {

// The health of a live input as the poll classifies it.
enum class LiveInputState : std::int32_t {
    Connecting = 0, // nothing yet, no failure reported
    Live = 1,       // the last picture is within the stall time
    Stalled = 2,    // beyond the stall time, within the hold time
    Lost = 3,       // beyond the hold time, or failed before any picture
};

QDataStream &operator<<(QDataStream &out, LiveInputState state);
QDataStream &operator>>(QDataStream &in, LiveInputState &state);

struct LiveInputStats
{
    LiveInputState state = LiveInputState::Connecting;
    videoengine::LiveSourceStats source;
    std::uint64_t uploadFailures = 0;
    QString fallbackError;
};

// nowNs and the stamps in the statistics come from the same steady clock.
LiveInputState classifyLiveInput(const videoengine::LiveSourceStats &stats, std::int64_t nowNs,
                                 std::int64_t holdNs);

} // namespace engine

Q_DECLARE_METATYPE(engine::LiveInputState)
