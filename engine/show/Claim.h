#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/ctl/ReactionPolicy.h"
#include "engine/show/LayerSet.h"
#include "engine/show/SourceSpec.h"
#include "engine/show/Timing.h"

#include <QList>
#include <QString>

namespace show {

// A feature's request to put one source on a set of outputs for one on-air
// interval. A plain value: the Qt members are implicitly shared, so a claim
// is cheap to copy and can be posted across threads.
struct Claim
{
    // One id is one on-air interval; features append "#" and a counter to a
    // stem for every run.
    QString id;
    // The feature run's key; "show:" ones belong to the show's own claims.
    QString owner;
    QList<ctl::OutputId> outputs; // canvases, zones, layers and buses
    int priority = 0; // the higher wins an output
    ctl::ReactionPolicy reaction;
    SourceSpec source;
    Timing timing;
    // Media position at which the source starts at its planned time.
    qint64 startOffsetNs = 0;
    LayerSet layers;
};

} // namespace show
