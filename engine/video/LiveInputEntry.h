#pragma once

#include "engine/video/LiveInputConfig.h"
#include "engine/video/LiveInputState.h"
#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/LiveVideoSource.h"

#include <QList>
#include <QString>

#include <memory>

namespace engine {

// One live input: its settings, the fan-out its pictures go through and the
// source that stamps them.
struct LiveInputEntry
{
    LiveInputConfig config;
    std::shared_ptr<videoengine::FanoutSink> sink;
    std::unique_ptr<videoengine::LiveVideoSource> source;
    LiveInputState state = LiveInputState::Connecting;
    QString fallbackError;
    QList<std::shared_ptr<videoengine::FrameSink>> previewSinks;
};

} // namespace engine
