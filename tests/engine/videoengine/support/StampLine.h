#pragma once

#include <cstdint>
#include <vector>

namespace videotest {

// Puts the time stamps of a live input's streams on one continuous line in
// nanoseconds. Transport stamps wrap (MPEG-TS counts 33 bits of 90 kHz, a
// little over 26 hours), and the demuxer's own correction undoes only the
// first wrap, so a stamp that moves by about a whole wrap period is taken as
// a wrap and unwrapped. A step it cannot explain that way (a sender that
// restarted its clock, a splice) breaks the line: the stamp is moved to
// follow the previous one by its expected step, every stream with it, and
// the caller is told so it can report the discontinuity.
class StampLine
{
public:
    struct Placed
    {
        std::int64_t ns = 0;
        bool broke = false; // the line broke before this stamp
    };

    explicit StampLine(std::int64_t maxStepNs = 10'000'000'000);

    // Forgets every stream: the next stamp starts a new line at 0.
    void reset();

    // `stamp` counts `timeBaseNum / timeBaseDen` seconds and wraps after
    // `wrapBits` bits (63 or more: never). `expectedStepNs` is how far the
    // stream normally moves from one stamp to the next.
    Placed place(int stream, std::int64_t stamp, std::int64_t timeBaseNum, std::int64_t timeBaseDen, int wrapBits,
                 std::int64_t expectedStepNs);

private:
    struct Stream
    {
        bool seen = false;
        std::int64_t lastUnwrapped = 0;
        std::int64_t wrapOffset = 0; // in stamp units, whole periods
        std::int64_t lastNs = 0;
    };

    Stream &streamAt(int stream);

    std::int64_t m_maxStepNs;
    bool m_started = false;
    std::int64_t m_offsetNs = 0; // added to every stream's converted stamps
    std::vector<Stream> m_streams;
};

} // namespace videotest
