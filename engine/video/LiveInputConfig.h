#pragma once

#include "engine/videoengine/Deinterlace.h"
#include "engine/videoengine/SourceFit.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace engine {

// The settings of one live input, as the streams module gives them.
struct LiveInputConfig
{
    QList<QString> canvasIds; // where the input is offered
    videoengine::SourceFit fit = videoengine::SourceFit(0);
    std::int64_t leadNs = 0;              // below 0 counts as 0
    std::int64_t holdNs = 2'000'000'000;  // without pictures this long: lost
    std::int32_t fallback = 0;            // 0 black, 1 the still at fallbackUri
    QString fallbackUri;                  // a "file:" URL or a plain path
    videoengine::Deinterlace deinterlace = videoengine::Deinterlace::Auto;
    std::int32_t audioChannelPair = 0;    // first of the two channels, zero-based
    std::int64_t audioOffsetNs = 0;       // positive: the sound later
};

} // namespace engine
