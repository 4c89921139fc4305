#pragma once

#include "engine/ctl/AudioOutput.h"

#include <QPointer>

namespace engine {

class AudioBridge;

// The show's audio output over the audio facade: starting content plays the
// source, yielding pauses or stops it, with the transition's fade and time.
// Without a facade (none given, or gone) both do nothing.
class AudioBridgeOutput final : public ctl::AudioOutput {
public:
    explicit AudioBridgeOutput(AudioBridge *bridge);

    void startContent(const std::string &sourceId, const ctl::Transition &transition) override;
    void yieldContent(const std::string &sourceId, const ctl::Transition &transition, bool pause) override;

private:
    QPointer<AudioBridge> m_bridge;
};

} // namespace engine
