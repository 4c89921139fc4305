#pragma once

#include <QtGlobal>

namespace show {

// When a show operation applies: as soon as possible, or at a media-clock
// time.
struct Timing
{
    bool now = true;
    qint64 atNs = 0; // read only when `now` is false
};

} // namespace show
