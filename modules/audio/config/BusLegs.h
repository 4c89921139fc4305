#pragma once

#include "modules/core/persistence/OutputLegs.h"

// The legs table of audio buses, as the shared leg helpers need it.
extern const LegTable kBusLegs;
