#pragma once

#include <QString>

// One reference from a dependent item (a hot button, a sequence ...) to the
// target it uses. Providers fill it; the usage index only groups and words it.
struct UsageRef
{
    // The dependent's kind ("hotButton", "sequence", ...). Kinds the index does
    // not know are carried through unchanged.
    QString kind;
    // The dependent's name as the operator knows it.
    QString label;
    // An optional qualifier: a rotation's lane, a trigger phase, a stream role.
    QString detail;
    // An optional further text (an OSC address); the index only carries it.
    QString extra;

    friend bool operator==(const UsageRef &, const UsageRef &) = default;
};
