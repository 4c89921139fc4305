#pragma once

#include "modules/core/playback/PlaybackEventBus.h"

#include <QObject>

#include <string>
#include <vector>

namespace playbacktest {

struct SpanRow
{
    QString playId;
    QString canvasId;
    PlaybackSpan span;
};

// Everything a bus carries, as it arrives.
class BusRecorder
{
public:
    explicit BusRecorder(PlaybackEventBus &bus)
    {
        QObject::connect(&bus, &PlaybackEventBus::itemStarted, &m_context,
                         [this](const PlaybackEvent &ev) { started.push_back(ev); });
        QObject::connect(&bus, &PlaybackEventBus::itemStopped, &m_context,
                         [this](const PlaybackEvent &ev) { stopped.push_back(ev); });
        QObject::connect(&bus, &PlaybackEventBus::itemSpan, &m_context,
                         [this](const QString &play, const QString &canvas, const PlaybackSpan &span) {
                             spans.push_back({play, canvas, span});
                         });
    }

    std::vector<PlaybackEvent> started;
    std::vector<PlaybackEvent> stopped;
    std::vector<SpanRow> spans;

private:
    QObject m_context;
};

} // namespace playbacktest
