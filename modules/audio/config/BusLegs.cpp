#include "modules/audio/config/BusLegs.h"

const LegTable kBusLegs{
    QStringLiteral("bus_leg"),
    QStringLiteral("bus_id"),
    QStringLiteral("mixer"),
};
