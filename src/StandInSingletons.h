#pragma once

#include "modules/control/config/ControllerConfigManager.h"
#include "modules/control/runtime/ControlManager.h"
#include "modules/outputs/viewmodels/FoundHardwareViewModel.h"
#include "modules/outputs/viewmodels/PatchViewModel.h"
#include "modules/outputs/viewmodels/VenueListViewModel.h"
#include "modules/overlay/config/OverlayConfigManager.h"
#include "modules/overlay/runtime/OverlayManager.h"
#include "modules/perimeter/runtime/PerimeterManager.h"
#include "modules/proofofplay/config/SponsorConfigManager.h"
#include "modules/proofofplay/runtime/PlayLogger.h"
#include "modules/proofofplay/runtime/SponsorRangeManager.h"
#include "modules/sequence/runtime/SequenceManager.h"
#include "modules/streams/runtime/StreamStripModel.h"
#include "modules/svlimport/viewmodels/SvlImportViewModel.h"

// The singletons the windows read whose features are not built yet. Each
// answers as a feature with nothing configured: nothing plays, nothing is
// missing, nothing is on air. The composition root holds them, publishes
// them in the steps that will build the real ones and withdraws them in its
// teardown; nothing in the root is wired to them. A feature that is built
// takes its object out of here.
struct StandInSingletons
{
    PatchViewModel patch;
    FoundHardwareViewModel foundHardware;
    VenueListViewModel venues;
    SponsorConfigManager sponsorConfig;
    SponsorRangeManager sponsorRanges;
    PlayLogger playLogger;
    StreamStripModel streamStrip;
    SvlImportViewModel svlImport;
    SequenceManager sequenceManager;
    PerimeterManager perimeterManager;
    OverlayConfigManager overlayConfig;
    OverlayManager overlayManager;
    ControllerConfigManager controlConfig;
    ControlManager controlRuntime;
};
