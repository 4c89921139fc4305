#include "engine/bridge/AudioBridgeOutput.h"

#include "engine/bridge/AudioBridge.h"

namespace engine {

AudioBridgeOutput::AudioBridgeOutput(AudioBridge *bridge)
    : m_bridge(bridge)
{
}

void AudioBridgeOutput::startContent(const std::string &sourceId, const ctl::Transition &transition)
{
    if (!m_bridge)
        return;
    m_bridge->play(QString::fromStdString(sourceId), transition.audioFadeMs, transition.audioAtNs);
}

void AudioBridgeOutput::yieldContent(const std::string &sourceId, const ctl::Transition &transition, bool pause)
{
    if (!m_bridge)
        return;
    const QString id = QString::fromStdString(sourceId);
    if (pause)
        m_bridge->pause(id, transition.audioFadeMs, transition.audioAtNs);
    else
        m_bridge->stop(id, transition.audioFadeMs, transition.audioAtNs);
}

} // namespace engine
