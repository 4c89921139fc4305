#pragma once

#include "modules/core/usage/UsageRef.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Implemented by every feature that refers to buses, canvases, sections,
// streams or OSC targets, so that where-used questions can be answered without
// the asker knowing the features. Implementers are QObjects that list this
// interface (Q_INTERFACES), which lets qobject_cast find it.
class UsageProvider
{
public:
    virtual ~UsageProvider() = default;

    // Everything of this provider that uses the target of that kind and id;
    // empty for a kind the provider does not answer.
    virtual QList<UsageRef> usesOf(const QString &kind, const QString &id) const = 0;

    // Installed by the usage index. The provider calls it, when set, every time
    // any of its answers may have changed.
    std::function<void()> onUsageChanged;
};

Q_DECLARE_INTERFACE(UsageProvider, "UsageProvider")
