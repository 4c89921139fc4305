#include "engine/video/VideoEngine.h"

namespace engine {

VideoEngine::VideoEngine(QObject *parent)
    : QObject(parent)
{
}

VideoEngine::~VideoEngine() = default;

QString VideoEngine::idleContentSourceId(const QString &canvasId)
{
    return QStringLiteral("idle:") + canvasId;
}

} // namespace engine
