#pragma once

#include "modules/core/persistence/OutputLegs.h"

// The legs table of canvases, as the shared leg helpers need it.
extern const LegTable kCanvasLegs;
