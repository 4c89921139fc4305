#pragma once

#include "engine/show/LayerShow.h"

#include <QList>
#include <QString>

namespace show {

// The layer edits that go with a claim while it is on air.
struct LayerSet
{
    QList<QString> hideLanes; // on each canvas of the claim
    QList<QString> hideGroups;
    QList<LayerShow> shows;
};

} // namespace show
