#pragma once

#include <QString>

namespace engine {

// One audio bus of the venue. Its position in the routing configuration's
// bus list is its index in the engine.
struct BusConfig
{
    QString id;
};

} // namespace engine
