#pragma once

#include "engine/show/SourceSpec.h"

#include <QString>

namespace show {

// One overlay forced onto a layer lane (or a blank that empties the lane).
struct LayerShow
{
    QString lane; // never empty
    SourceSpec source;
};

} // namespace show
