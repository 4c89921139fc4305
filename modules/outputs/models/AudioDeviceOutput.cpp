#include "modules/outputs/models/AudioDeviceOutput.h"

#include <QJsonObject>

std::unique_ptr<PhysicalOutput> AudioDeviceOutput::clone() const
{
    return std::make_unique<AudioDeviceOutput>(*this);
}

void AudioDeviceOutput::writeExtra(QJsonObject &json) const
{
    json.insert(QStringLiteral("audio"), QJsonObject{{QStringLiteral("backend"), static_cast<int>(backend)}});
}

void AudioDeviceOutput::readExtra(const QJsonObject &json)
{
    backend = json.value(QLatin1String("audio")).toObject().value(QLatin1String("backend")).toInt(0);
}

bool AudioDeviceOutput::equalsExtra(const PhysicalOutput &other) const
{
    return backend == static_cast<const AudioDeviceOutput &>(other).backend;
}
