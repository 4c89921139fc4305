#pragma once

#include "engine/bridge/PassSpan.h"
#include "modules/core/playback/SourceTiming.h"

#include <QObject>

#include <functional>
#include <optional>

namespace engine {

class SourceTimingStatus;

// How a timing feed reads one audio voice. All but passSpan must be set;
// isPaused is asked only when isPlaying answers false.
struct AudioReadout
{
    std::function<double()> position; // seconds
    std::function<bool()> isPlaying;
    std::function<bool()> isPaused;
    std::function<qint32()> iteration;
    std::function<std::optional<engine::PassSpan>()> passSpan;
};

// Reads an audio voice whenever its owner says something changed and hands
// the result to the voice's timing status. Once ended, nothing changes it.
class AudioTimingFeed : public QObject
{
    Q_OBJECT

public:
    AudioTimingFeed(AudioReadout readout, SourceTimingStatus *status, QObject *parent = nullptr);

    void refresh();
    // A voice that stopped while paused was only paused: it is read again.
    void markEnded();
    void onEndKnown(qint64 atNs);

    const SourceTiming &timing() const { return m_timing; }

private:
    bool ended() const { return m_timing.state == SourceTiming::Ended; }
    void publish();

    AudioReadout m_readout;
    SourceTimingStatus *m_status;
    SourceTiming m_timing;
};

} // namespace engine
