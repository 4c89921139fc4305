#include "modules/hotbuttons/viewmodels/FaceClock.h"

#include "modules/hotbuttons/viewmodels/HotButtonFaceViewModel.h"

FaceClock::FaceClock(QObject *parent)
    : QObject(parent)
{
}

double FaceClock::nowMs() const
{
    return static_cast<double>(HotButtonFaceViewModel::monotonicMs());
}
