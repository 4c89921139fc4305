#include "modules/outputs/models/OutputFactory.h"

#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/outputs/models/SyncGroup.h"

#include <QJsonObject>

namespace OutputFactory {

std::unique_ptr<PhysicalOutput> fromJson(const QJsonObject &json)
{
    if (!json.contains(QLatin1String("kind")))
        return nullptr;
    std::unique_ptr<PhysicalOutput> output;
    switch (json.value(QLatin1String("kind")).toInt(-1)) {
    case int(OutputKind::Display):
        output = std::make_unique<DisplayOutput>();
        break;
    case int(OutputKind::Surface):
        output = std::make_unique<SurfaceOutput>();
        break;
    case int(OutputKind::NdiSender):
        output = std::make_unique<NdiSenderOutput>();
        break;
    case int(OutputKind::AudioDevice):
        output = std::make_unique<AudioDeviceOutput>();
        break;
    default:
        return nullptr;
    }
    output->outputId = json.value(QLatin1String("outputId")).toString();
    output->label = json.value(QLatin1String("label")).toString();
    output->address = json.value(QLatin1String("address")).toString();
    output->latencyOffsetNs = latencyOffsetFromDouble(json.value(QLatin1String("latencyOffsetNs")).toDouble(0.0));
    output->syncGroupId = json.value(QLatin1String("syncGroupId")).toString();
    if (output->syncGroupId.isEmpty())
        output->syncGroupId = QString::fromLatin1(SyncGroup::kHouseId);
    output->readExtra(json);
    return output;
}

} // namespace OutputFactory
