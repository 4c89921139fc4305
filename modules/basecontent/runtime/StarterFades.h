#pragma once

#include "modules/basecontent/runtime/BaseContentShowCore.h"

#include <QObject>

namespace show_reports {

// While a starter that fades others plays on a canvas's buses, the canvas's
// base sound fades out; it comes back when the starter stops. Works for any
// show core with the two signals (hot buttons, sequences); either side may
// be null. The connections are received on the base core's thread.
template <typename StarterCore>
void connectStarterFades(BaseContentShowCore *base, StarterCore *starters)
{
    if (!base || !starters)
        return;
    QObject::connect(starters, &StarterCore::fadeOthersRequested, base, &BaseContentShowCore::fadeOthers);
    QObject::connect(starters, &StarterCore::stopAnnounced, base, &BaseContentShowCore::starterStopped);
}

} // namespace show_reports
