#pragma once

#include "modules/outputs/config/PhysicalOutputRegistryForeign.h"
#include "modules/outputs/viewmodels/FoundHardwareViewModelForeign.h"
#include "modules/outputs/viewmodels/PatchViewModelForeign.h"
#include "modules/outputs/viewmodels/VenueListViewModelForeign.h"
#include "modules/video/config/CanvasConfigForeign.h"
#include "modules/video/config/SurfaceConfigForeign.h"
#include "modules/video/runtime/CanvasManagerForeign.h"

#include <QList>
#include <QPair>

namespace picture_show {

// What the Video step publishes to QML, by name; null where not (yet) set.
inline QList<QPair<const char *, const void *>> videoStepSingletons()
{
    return {
        {"PhysicalOutputRegistry", PhysicalOutputRegistryForeign::s_instance},
        {"Patch", PatchViewModelForeign::s_instance},
        {"FoundHardware", FoundHardwareViewModelForeign::s_instance},
        {"Venues", VenueListViewModelForeign::s_instance},
        {"SurfaceConfig", SurfaceConfigForeign::s_instance},
        {"CanvasConfig", CanvasConfigForeign::s_instance},
        {"CanvasManager", CanvasManagerForeign::s_instance},
    };
}

} // namespace picture_show
