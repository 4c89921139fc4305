#include "modules/core/crash/HardwareProfile.h"

HardwareProfile collectHostProfile()
{
    return {};
}

QVariantMap hardwareProfileAttributes(const HardwareProfile &profile)
{
    Q_UNUSED(profile)
    return {};
}
