#include "modules/audio/config/BusRoutes.h"

#include "modules/audio/config/AudioConfigLogging.h"
#include "modules/audio/models/AudioBusData.h"

#include <QDebug>

namespace audio {

namespace {

// A declared leg that leads nowhere is the operator's mistake to see, not
// something to paper over by playing on the system default.
void warnUnresolved(const AudioBusData &bus)
{
    // Bus "<name>" ("<id>") declares ...: texts quoted as the log stream
    // quotes them.
    QString text;
    QDebug(&text).nospace() << "Bus " << bus.name() << " (" << bus.id() << ") declares an output leg that "
                            << "resolves to no usable audio device - leaving it unrouted rather than falling back "
                            << "to the system default";
    qCWarning(svlAudioConfig).noquote() << text;
}

} // namespace

QList<AudioDeviceTarget> busRouteTargets(const AudioBusData &bus)
{
    QList<AudioDeviceTarget> targets = bus.deviceTargets();
    if (!targets.isEmpty())
        return targets;
    if (bus.hasDeviceLeg()) {
        warnUnresolved(bus);
        return {};
    }
    if (bus.pfl())
        return {};
    return {AudioDeviceTarget{QString(), QString(), 1, 0, false}};
}

} // namespace audio
