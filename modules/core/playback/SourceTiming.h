#pragma once

#include <QtGlobal>

#include <cstdint>

namespace engine {

// The timing of one source of a playing item.
struct SourceTiming
{
    enum class Kind : std::int32_t {
        MediaClip = 0,
        StillImage = 1,
        LiveStream = 2, // no length
    };

    enum State : qint32 { Idle = 0, Playing = 1, Paused = 2, Ended = 3 };

    qint64 positionNs = 0; // within the current pass
    qint64 lengthNs = 0; // of one pass; 0 until a pass span is known
    qint32 iteration = 0; // 0 for the first pass
    qint32 passCount = 1; // negative: loops without end
    Kind kind = Kind::MediaClip;
    qint32 state = Idle;
    qint64 endNs = 0; // media-clock time the source ends at; 0 unknown
    bool endExact = false; // false: an announced, provisional end

    bool operator==(const SourceTiming &) const = default;
};

} // namespace engine
