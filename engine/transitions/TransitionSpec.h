#pragma once

#include <cstdint>

namespace transitions {

// How one full picture replaces another on a canvas or an area of it.
// Canvases carry one as their default; the show attaches one to a claim.
// The enumerations are plain integers underneath: stored settings and older
// callers may hand over any value, which the renderer treats as its default.
struct TransitionSpec
{
    enum Type : std::int32_t {
        Cut = 0,
        Dissolve = 1,
        Dip = 2, // to black, then up from black
        Wipe = 3,
        Push = 4,
    };
    enum Easing : std::int32_t {
        Linear = 0,
        Ease = 1,
        EaseIn = 2,
        EaseOut = 3,
    };
    enum Direction : std::int32_t {
        LeftToRight = 0,
        RightToLeft = 1,
        TopToBottom = 2,
        BottomToTop = 3,
    };

    Type type = Cut;
    std::int64_t durationNs = 0;
    Easing easing = Linear;
    Direction direction = LeftToRight;
    // Width of a wipe's soft edge as a fraction of its travel.
    double softness = 0.0;

    bool operator==(const TransitionSpec &) const = default;
};

// A cut switches at once: the cut type, or any type without a positive
// duration.
bool isCut(const TransitionSpec &spec);

// The transition with a duration of at least 0 and a softness within 0 .. 0.5.
TransitionSpec normalized(TransitionSpec spec);

// Left to right and right to left. Compared unsigned, so a stored value out
// of range counts as vertical.
bool isHorizontal(TransitionSpec::Direction direction);
// Right to left and bottom to top: the move runs against the axis.
bool isReversed(TransitionSpec::Direction direction);

// How far a transition has run, 0 .. 1; a cut has always run through.
double timeFraction(const TransitionSpec &spec, std::int64_t startNs, std::int64_t nowNs);
// An unknown easing is linear.
double ease(TransitionSpec::Easing easing, double t);
// The eased time fraction: the progress every mixing rule is given.
double progress(const TransitionSpec &spec, std::int64_t startNs, std::int64_t nowNs);

} // namespace transitions
