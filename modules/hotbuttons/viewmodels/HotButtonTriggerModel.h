#pragma once

#include <QString>

// The trigger list of the hot-button editor. For now only the wording of a
// trigger's problem, which the tile faces share.
class HotButtonTriggerModel
{
public:
    // The user text for a problem code ("missing", "noaction", "notarget")
    // and the kind of the action's target; empty for pairs without one.
    static QString problemText(const QString &problem, const QString &targetKind);
};
