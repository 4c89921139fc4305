#pragma once

#include <QString>

#include <functional>

class QScreen;

namespace engine {

// Shows `label` large in the middle of `screen` for three seconds after the
// last call; false only for a null screen. GUI thread.
bool identify(QScreen *screen, const QString &label);

// While set, identify() hands the screen and label to the hook instead of
// showing the window (which is still made, titled and timed).
void setIdentifyHookForTesting(std::function<void(QScreen *, const QString &)> hook);

} // namespace engine
