#include "modules/core/playback/PlaybackEventBus.h"

PlaybackEventBus::PlaybackEventBus(QObject *parent)
    : QObject(parent)
{
    // Queued delivery to other threads needs the names the receivers use.
    qRegisterMetaType<PlaybackEvent>("PlaybackEvent");
    qRegisterMetaType<PlaybackSpan>("PlaybackSpan");
    qRegisterMetaType<PlaybackInterruption>("PlaybackInterruption");
}
