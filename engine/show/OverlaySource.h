#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/show/OverlayClock.h"
#include "engine/show/OverlaySnapshot.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace show {

// Where overlay pictures come from: the show opens an overlay for the
// outputs that show it and hands over the overlay state and the resolved
// clocks. Called on the show thread.
class OverlaySource
{
public:
    // Called on the source's own thread; an empty listener disconnects.
    struct Listener
    {
        std::function<void(const QString &overlayId)> ready;
        std::function<void(const QString &overlayId, const QString &message)> failed;
    };

    virtual ~OverlaySource() = default;

    virtual void setListener(Listener listener) = 0;
    // Opens, or opens again, the overlay's pictures for those outputs; the
    // answer comes later through the listener.
    virtual void open(const QString &overlayId, const QString &second, const QList<ctl::OutputId> &outputs) = 0;
    virtual void close(const QString &overlayId) = 0;
    virtual void setSnapshot(const OverlaySnapshot &snapshot) = 0;
    virtual void setClocks(const QHash<QString, OverlayClock> &clocks) = 0;
};

} // namespace show
