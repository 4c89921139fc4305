#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/show/Claim.h"
#include "engine/show/LayerSet.h"
#include "engine/show/LayerShow.h"
#include "engine/show/Timing.h"
#include "engine/transitions/LayerAnimation.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>

namespace show {

// Turns a claim's layer edits into ordinary claims: hiding an overlay lane
// puts a blank on it just above every ordinary claim, forcing an overlay onto
// a lane puts it there above the hides. The hides follow the owning claim on
// and off air, start early by the hidden overlay's leaving animation so that
// it is gone when the claim arrives, and stay on the lanes' presentation
// ticks.
//
// Show thread only. The host's submit and release re-enter the show, which
// may call back in: the tables are settled before either is called, and
// submits always go before releases.
class LayerHiders
{
public:
    // The show's side; every callback must be set.
    struct Host
    {
        std::function<qint64()> nowNs;
        // The first instant the lane can present something asked for now.
        std::function<qint64(const ctl::OutputId &lane)> asapNs;
        std::function<qint64(const ctl::OutputId &lane, qint64 atNs)> nextPresentNs;
        std::function<qint64(const ctl::OutputId &lane)> tickPeriodNs;
        // How the overlay now on the lane leaves it.
        std::function<transitions::LayerAnimation(const ctl::OutputId &lane)> layerAnimation;
        // Live overlay claims holding a layer.
        std::function<QList<Claim>()> liveLayerClaims;
        std::function<bool(const QString &claimId)> isLive;
        std::function<void(const QList<Claim> &claims)> submit;
        std::function<void(const QString &claimId, Timing timing)> release;
        // Takes back a pending release of a live claim.
        std::function<bool(const QString &claimId)> cancelRelease;
    };

    using Release = QPair<QString, Timing>; // claim id and when it goes

    // One hide claim on one lane.
    struct HiddenLane
    {
        ctl::OutputId lane;
        QString claimId;
        Timing timing; // when the blank starts
    };

    // One active request to hide lanes, under its owner.
    struct Hider
    {
        QList<QString> canvases;
        QList<QString> hideLanes;
        QList<QString> hideGroups;
        bool fromClaim = false; // a claim's own layer set, not an explicit hide
        Timing timing;
        bool entered = false;
        bool withdrawn = false;
        quint64 seq = 0; // in its hide claim ids
        QList<HiddenLane> lanes; // in the order hidden
        Timing releaseTiming;
        bool releasing = false;

        const HiddenLane *laneOf(const ctl::OutputId &lane) const;
        bool hides() const { return !hideLanes.isEmpty() || !hideGroups.isEmpty(); }
    };

    // One overlay forced onto a lane.
    struct Forced
    {
        QString showId;
        ctl::OutputId lane;
        Timing timing;
        qint64 animNs = 0; // its leaving animation
    };

    // The overlays one claim forces.
    struct Forcer
    {
        QList<QString> canvases;
        QList<LayerShow> shows;
        QList<Forced> forced;
        Timing releaseTiming;
        bool releasing = false;
    };

    // Hides for an overlay that comes on air in a hidden group.
    struct Cover
    {
        QList<Claim> withClaim; // applied together with the overlay
        QList<Claim> toSubmit; // submitted for their own later time
        QList<Release> releases;
    };

    static constexpr int kHidePriority = 2147483646;
    static constexpr int kShowPriority = 2147483647;
    static constexpr qint64 kFallbackFrameNs = 16'666'667;

    explicit LayerHiders(Host host);

    void hideFor(const Claim &claim);
    void showFor(const Claim &claim);
    bool hidesFor(const QString &claimId) const;
    bool forcesFor(const QString &claimId) const;
    void hide(const QString &owner, const QList<QString> &canvases, const LayerSet &set, Timing timing);
    void returnLanes(const QString &owner, Timing timing);

    // The owning claim went on or off air at atNs; its effects apply
    // extraNs later.
    void entered(const QString &claimId, qint64 atNs, qint64 extraNs);
    void left(const QString &claimId, qint64 atNs, qint64 extraNs);
    // It ended without a timed exit.
    void gone(const QString &claimId);
    void withdrawing(const QString &claimId);
    void releasing(const QString &claimId, Timing timing);
    Cover cover(const Claim &claim, qint64 atNs);

    static bool isHideClaim(const QString &claimId);
    static QString hideClaimId(const QString &owner, quint64 seq, const ctl::OutputId &lane);
    static QString showClaimId(const QString &claimId, const ctl::OutputId &lane);

    const QMap<QString, Hider> &hiders() const { return m_hiders; }
    const QMap<QString, Forcer> &forcers() const { return m_forcers; }

private:
    void assign(const QString &owner, Hider hider);
    void prune();
    QList<ctl::OutputId> lanesOf(const QList<QString> &canvases, const QList<QString> &hideLanes,
                                 const QList<QString> &hideGroups) const;
    Timing laneTiming(const Hider &hider, const ctl::OutputId &lane, qint64 animNs) const;
    qint64 lastTickAtOrBeforeNs(const ctl::OutputId &lane, qint64 atNs) const;
    QList<Release> forcedOuts(const Forcer &forcer, Timing timing) const;
    void unforce(const QString &claimId);
    void issue(const QList<Claim> &claims, const QList<Release> &releases);
    static QList<QString> canvasesOf(const QList<ctl::OutputId> &outputs);
    static Claim hideClaim(const QString &id, const ctl::OutputId &lane, Timing timing);
    static qint64 leaveNs(const transitions::LayerAnimation &animation);

    Host m_host;
    // Ordered maps: hides are covered and released in a repeatable order.
    QMap<QString, Hider> m_hiders;
    QMap<QString, Forcer> m_forcers;
    quint64 m_hideSeq = 0;
};

} // namespace show
