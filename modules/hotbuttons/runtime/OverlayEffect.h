#pragma once

#include "engine/show/LayerSet.h"

// The overlay layer edits a press brings on air with its pictures.
struct OverlayEffect
{
    show::LayerSet layers;
};
