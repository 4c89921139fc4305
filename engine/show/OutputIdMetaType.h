#pragma once

#include "engine/ctl/OutputId.h"

#include <QMetaType>

// Output ids travel in the show's queued signals.
Q_DECLARE_METATYPE(ctl::OutputId)

namespace show {

// Registers the output id under the name "ctl::OutputId". Call it before the
// first queued use; calling it again does nothing more.
void registerOutputIdMetaType();

} // namespace show
