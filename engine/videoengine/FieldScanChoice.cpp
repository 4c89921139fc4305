#include "engine/videoengine/FieldScanChoice.h"

namespace videoengine {

FieldScanChoice resolveFieldScan(Deinterlace mode, bool interlaced, bool topFieldFirst,
                                 std::int64_t frameDurationNs)
{
    FieldScanChoice choice;
    if (mode == Deinterlace::Weave || !interlaced)
        return choice;
    if (frameDurationNs <= 0) {
        choice.rateUnknown = true;
        return choice;
    }
    choice.scan.mode = mode == Deinterlace::Bob ? codec::FieldScan::Mode::Bob : codec::FieldScan::Mode::Adaptive;
    choice.scan.topFieldFirst = topFieldFirst;
    choice.scan.fieldDurationNs = frameDurationNs / 2;
    return choice;
}

const char *fieldModeName(codec::FieldScan::Mode mode)
{
    switch (mode) {
    case codec::FieldScan::Mode::Bob:
        return "bob";
    case codec::FieldScan::Mode::Adaptive:
        return "adaptive";
    case codec::FieldScan::Mode::None:
        break;
    }
    return "none";
}

} // namespace videoengine
