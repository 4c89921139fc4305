#include "modules/hotbuttons/models/HotButtonTrigger.h"

#include <algorithm>

QJsonObject HotButtonTrigger::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("fireAt"), int(fireAt)},
        {QStringLiteral("actionId"), actionId},
        {QStringLiteral("params"), QJsonObject::fromVariantMap(params)},
    };
}

HotButtonTrigger HotButtonTrigger::fromJson(const QJsonObject &json)
{
    HotButtonTrigger trigger;
    trigger.id = json.value(QLatin1String("id")).toString();
    const int fireAt = json.value(QLatin1String("fireAt")).toInt(OnPress);
    trigger.fireAt = fireAt >= OnPress && fireAt <= OnStop ? FireAt(fireAt) : OnPress;
    trigger.actionId = json.value(QLatin1String("actionId")).toString();
    trigger.params = json.value(QLatin1String("params")).toObject().toVariantMap();
    return trigger;
}

HotButtonTrigger::FireAt HotButtonTrigger::clampedFireAt(int fireAt)
{
    return FireAt(std::clamp(fireAt, int(OnPress), int(OnStop)));
}
