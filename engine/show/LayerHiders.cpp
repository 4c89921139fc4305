#include "engine/show/LayerHiders.h"

#include <algorithm>
#include <optional>

namespace show {

namespace {

const QString kHidePrefix = QStringLiteral("hide:");
const QString kShowPrefix = QStringLiteral("show:");
const QString kHideOwner = QStringLiteral("show:hide");
const QString kShowOwner = QStringLiteral("show:show");

constexpr Timing kNow{};

Timing at(qint64 ns)
{
    return {false, ns};
}

ctl::OutputId laneOn(const QString &canvas, const QString &lane)
{
    return ctl::OutputId::layer(canvas.toStdString(), lane.toStdString());
}

bool sharesGroup(const QList<QString> &a, const QList<QString> &b)
{
    return std::any_of(a.begin(), a.end(), [&b](const QString &group) { return b.contains(group); });
}

// Fills what the show left unset with answers that change nothing, so that a
// missing callback is never called.
LayerHiders::Host completed(LayerHiders::Host host)
{
    if (!host.nowNs)
        host.nowNs = [] { return qint64(0); };
    if (!host.nextPresentNs)
        host.nextPresentNs = [](const ctl::OutputId &, qint64 atNs) { return atNs; };
    if (!host.tickPeriodNs)
        host.tickPeriodNs = [](const ctl::OutputId &) { return qint64(0); };
    if (!host.asapNs)
        host.asapNs = [now = host.nowNs](const ctl::OutputId &) { return now(); };
    if (!host.layerAnimation)
        host.layerAnimation = [](const ctl::OutputId &) { return transitions::LayerAnimation{}; };
    if (!host.liveLayerClaims)
        host.liveLayerClaims = [] { return QList<Claim>(); };
    if (!host.isLive)
        host.isLive = [](const QString &) { return false; };
    if (!host.submit)
        host.submit = [](const QList<Claim> &) {};
    if (!host.release)
        host.release = [](const QString &, Timing) {};
    if (!host.cancelRelease)
        host.cancelRelease = [](const QString &) { return false; };
    return host;
}

} // namespace

const LayerHiders::HiddenLane *LayerHiders::Hider::laneOf(const ctl::OutputId &lane) const
{
    const auto found =
        std::find_if(lanes.begin(), lanes.end(), [&lane](const HiddenLane &l) { return l.lane == lane; });
    return found == lanes.end() ? nullptr : &*found;
}

LayerHiders::LayerHiders(Host host)
    : m_host(completed(std::move(host)))
{
}

bool LayerHiders::isHideClaim(const QString &claimId)
{
    return claimId.startsWith(kHidePrefix);
}

QString LayerHiders::hideClaimId(const QString &owner, quint64 seq, const ctl::OutputId &lane)
{
    return kHidePrefix + owner + QLatin1Char('~') + QString::number(seq) + QLatin1Char('#')
        + QString::fromStdString(lane.toKey());
}

QString LayerHiders::showClaimId(const QString &claimId, const ctl::OutputId &lane)
{
    return kShowPrefix + claimId + QLatin1Char('#') + QString::fromStdString(lane.toKey());
}

qint64 LayerHiders::leaveNs(const transitions::LayerAnimation &animation)
{
    return transitions::isCut(animation) ? 0 : animation.durationNs;
}

QList<QString> LayerHiders::canvasesOf(const QList<ctl::OutputId> &outputs)
{
    QList<QString> canvases;
    for (const ctl::OutputId &output : outputs) {
        if (output.kind == ctl::OutputId::Bus)
            continue;
        const QString canvas = QString::fromStdString(output.canvasId());
        if (!canvases.contains(canvas))
            canvases.append(canvas);
    }
    return canvases;
}

// A blank above every ordinary claim that leaves without a fade.
Claim LayerHiders::hideClaim(const QString &id, const ctl::OutputId &lane, Timing timing)
{
    Claim claim;
    claim.id = id;
    claim.owner = kHideOwner;
    claim.outputs = {lane};
    claim.priority = kHidePriority;
    claim.reaction.cutOut = 1;
    claim.reaction.fadeOutMs = 0;
    claim.source.kind = SourceSpec::Blank;
    claim.source.id = id;
    claim.timing = timing;
    return claim;
}

void LayerHiders::issue(const QList<Claim> &claims, const QList<Release> &releases)
{
    if (!claims.isEmpty())
        m_host.submit(claims);
    for (const Release &release : releases)
        m_host.release(release.first, release.second);
}

qint64 LayerHiders::lastTickAtOrBeforeNs(const ctl::OutputId &lane, qint64 atNs) const
{
    const qint64 period = m_host.tickPeriodNs(lane);
    if (period < 1)
        return atNs;
    const qint64 next = m_host.nextPresentNs(lane, atNs - period + 1);
    return atNs < next ? atNs - period : next;
}

Timing LayerHiders::laneTiming(const Hider &hider, const ctl::OutputId &lane, qint64 animNs) const
{
    if (hider.timing.now || !hider.fromClaim)
        return hider.timing;
    // One animation length before the owning claim, on a tick, and never
    // before the lane can present.
    const qint64 start = lastTickAtOrBeforeNs(lane, hider.timing.atNs - animNs);
    return start < m_host.asapNs(lane) ? kNow : at(start);
}

QList<ctl::OutputId> LayerHiders::lanesOf(const QList<QString> &canvases, const QList<QString> &hideLanes,
                                          const QList<QString> &hideGroups) const
{
    QList<ctl::OutputId> lanes;
    const auto add = [&lanes](const ctl::OutputId &lane) {
        if (!lanes.contains(lane))
            lanes.append(lane);
    };
    for (const QString &canvas : canvases) {
        for (const QString &lane : hideLanes) {
            if (!lane.isEmpty())
                add(laneOn(canvas, lane));
        }
    }
    if (hideGroups.isEmpty())
        return lanes;
    for (const Claim &claim : m_host.liveLayerClaims()) {
        if (!sharesGroup(hideGroups, claim.source.groups))
            continue;
        for (const ctl::OutputId &output : claim.outputs) {
            if (output.kind == ctl::OutputId::Layer && canvases.contains(QString::fromStdString(output.canvasId())))
                add(output);
        }
    }
    return lanes;
}

void LayerHiders::hideFor(const Claim &claim)
{
    Hider hider;
    hider.canvases = canvasesOf(claim.outputs);
    hider.hideLanes = claim.layers.hideLanes;
    hider.hideGroups = claim.layers.hideGroups;
    hider.fromClaim = true;
    hider.timing = claim.timing;
    assign(claim.id, std::move(hider));
}

void LayerHiders::hide(const QString &owner, const QList<QString> &canvases, const LayerSet &set, Timing timing)
{
    Hider hider;
    hider.canvases = canvases;
    hider.hideLanes = set.hideLanes;
    hider.hideGroups = set.hideGroups;
    hider.timing = timing;
    assign(owner, std::move(hider));
}

bool LayerHiders::hidesFor(const QString &claimId) const
{
    const auto found = m_hiders.constFind(claimId);
    return found != m_hiders.constEnd() && found->fromClaim;
}

bool LayerHiders::forcesFor(const QString &claimId) const
{
    return m_forcers.contains(claimId);
}

void LayerHiders::assign(const QString &owner, Hider hider)
{
    prune();
    std::optional<Hider> previous;
    if (const auto found = m_hiders.find(owner); found != m_hiders.end()) {
        previous = found.value();
        m_hiders.erase(found);
    }
    // Lanes being returned keep their claims to leave with: a new hide of
    // the same owner needs ids of its own.
    const bool continues = previous && !previous->releasing;
    hider.seq = continues ? previous->seq : ++m_hideSeq;
    hider.lanes.clear();

    QList<Claim> toSubmit;
    QList<Release> releases;
    if (hider.hides()) {
        for (const ctl::OutputId &lane : lanesOf(hider.canvases, hider.hideLanes, hider.hideGroups)) {
            const HiddenLane *held = previous ? previous->laneOf(lane) : nullptr;
            if (held && m_host.isLive(held->claimId) && (continues || m_host.cancelRelease(held->claimId))) {
                hider.lanes.append(*held);
                continue;
            }
            const QString id = hideClaimId(owner, hider.seq, lane);
            const Timing timing = laneTiming(hider, lane, leaveNs(m_host.layerAnimation(lane)));
            hider.lanes.append({lane, id, timing});
            toSubmit.append(hideClaim(id, lane, timing));
        }
    }
    if (continues) {
        for (const HiddenLane &lane : previous->lanes) {
            if (!hider.laneOf(lane.lane))
                releases.append({lane.claimId, lane.timing});
        }
    }
    if (hider.hides())
        m_hiders.insert(owner, std::move(hider));
    else if (previous && previous->releasing)
        m_hiders.insert(owner, *previous);
    issue(toSubmit, releases);
}

void LayerHiders::returnLanes(const QString &owner, Timing timing)
{
    const auto found = m_hiders.find(owner);
    if (found == m_hiders.end())
        return;
    QList<Release> releases;
    // Returning at once never takes a lane back before its hide has started.
    for (const HiddenLane &lane : found->lanes)
        releases.append({lane.claimId, timing.now ? lane.timing : timing});
    found->releaseTiming = timing;
    found->releasing = true;
    issue({}, releases);
}

void LayerHiders::prune()
{
    const qint64 now = m_host.nowNs();
    for (auto it = m_hiders.begin(); it != m_hiders.end();) {
        const Hider &hider = it.value();
        const bool stays = !hider.releasing || (!hider.releaseTiming.now && hider.releaseTiming.atNs > now)
            || std::any_of(hider.lanes.begin(), hider.lanes.end(),
                           [this](const HiddenLane &lane) { return m_host.isLive(lane.claimId); });
        if (stays)
            ++it;
        else
            it = m_hiders.erase(it);
    }
}

void LayerHiders::entered(const QString &claimId, qint64 atNs, qint64 extraNs)
{
    if (const auto hider = m_hiders.find(claimId); hider != m_hiders.end() && hider->fromClaim)
        hider->entered = true;
    const auto found = m_forcers.find(claimId);
    if (found == m_forcers.end() || !found->forced.isEmpty())
        return;
    Forcer forcer = found.value();
    const Timing start = atNs <= 0 ? kNow : at(atNs + extraNs);
    QList<Claim> toSubmit;
    for (const QString &canvas : forcer.canvases) {
        for (const LayerShow &show : forcer.shows) {
            if (show.lane.isEmpty())
                continue;
            const ctl::OutputId lane = laneOn(canvas, show.lane);
            const QString showId = showClaimId(claimId, lane);
            const bool listed = std::any_of(forcer.forced.begin(), forcer.forced.end(),
                                            [&showId](const Forced &f) { return f.showId == showId; });
            if (listed)
                continue;
            Forced entry{showId, lane, start, leaveNs(show.source.layerOut)};
            if (m_host.isLive(showId)) {
                // Still on the lane from before: it stays rather than coming
                // again.
                m_host.cancelRelease(showId);
                entry.timing = at(0);
            } else {
                Claim claim;
                claim.id = showId;
                claim.owner = kShowOwner;
                claim.outputs = {lane};
                claim.priority = kShowPriority;
                claim.reaction.cutOut = 1;
                claim.reaction.fadeOutMs = 0;
                claim.source = show.source;
                claim.timing = start;
                toSubmit.append(claim);
            }
            forcer.forced.append(entry);
        }
    }
    const QList<Release> releases = forcer.releasing ? forcedOuts(forcer, forcer.releaseTiming) : QList<Release>();
    m_forcers.insert(claimId, forcer);
    issue(toSubmit, releases);
}

void LayerHiders::left(const QString &claimId, qint64 atNs, qint64 extraNs)
{
    if (m_forcers.contains(claimId))
        unforce(claimId);
    const auto hider = m_hiders.constFind(claimId);
    if (hider == m_hiders.constEnd() || !hider->fromClaim || hider->releasing)
        return;
    returnLanes(claimId, atNs <= 0 || hider->withdrawn ? kNow : at(atNs + extraNs));
}

void LayerHiders::gone(const QString &claimId)
{
    if (m_forcers.contains(claimId))
        unforce(claimId);
    const auto hider = m_hiders.constFind(claimId);
    if (hider != m_hiders.constEnd() && hider->fromClaim && !hider->releasing)
        returnLanes(claimId, kNow);
}

void LayerHiders::withdrawing(const QString &claimId)
{
    if (const auto hider = m_hiders.find(claimId); hider != m_hiders.end() && hider->fromClaim)
        hider->withdrawn = true;
}

void LayerHiders::releasing(const QString &claimId, Timing timing)
{
    const auto found = m_forcers.find(claimId);
    if (found == m_forcers.end())
        return;
    found->releaseTiming = timing;
    found->releasing = true;
    const QList<Release> releases = forcedOuts(found.value(), timing);
    issue({}, releases);
}

void LayerHiders::showFor(const Claim &claim)
{
    QList<Release> releases;
    if (const auto found = m_forcers.find(claim.id); found != m_forcers.end() && !found->forced.isEmpty()) {
        releases = forcedOuts(found.value(), kNow);
        m_forcers.erase(found);
    }
    if (claim.layers.shows.isEmpty()) {
        m_forcers.remove(claim.id);
    } else {
        Forcer forcer;
        forcer.canvases = canvasesOf(claim.outputs);
        forcer.shows = claim.layers.shows;
        m_forcers.insert(claim.id, forcer);
    }
    issue({}, releases);
}

void LayerHiders::unforce(const QString &claimId)
{
    const Forcer forcer = m_forcers.take(claimId);
    issue({}, forcedOuts(forcer, kNow));
}

QList<LayerHiders::Release> LayerHiders::forcedOuts(const Forcer &forcer, Timing timing) const
{
    QList<Release> releases;
    for (const Forced &forced : forcer.forced) {
        const qint64 asap = m_host.asapNs(forced.lane);
        Timing end = kNow;
        qint64 endNs = asap;
        if (!timing.now) {
            // The overlay starts leaving one animation length early, on a
            // tick.
            const qint64 leaving = lastTickAtOrBeforeNs(forced.lane, timing.atNs - forced.animNs);
            if (leaving >= asap) {
                end = at(leaving);
                endNs = leaving;
            }
        }
        // One that has not started by then leaves at its own start.
        const bool startsLater = !forced.timing.now && forced.timing.atNs >= endNs;
        releases.append({forced.showId, startsLater ? forced.timing : end});
    }
    return releases;
}

LayerHiders::Cover LayerHiders::cover(const Claim &claim, qint64 atNs)
{
    prune();
    Cover cover;
    if (claim.source.kind != SourceSpec::Overlay || claim.source.groups.isEmpty())
        return cover;
    const qint64 animNs = leaveNs(claim.source.layerOut);
    for (const ctl::OutputId &lane : claim.outputs) {
        if (lane.kind != ctl::OutputId::Layer)
            continue;
        const QString canvas = QString::fromStdString(lane.canvasId());
        for (auto it = m_hiders.begin(); it != m_hiders.end(); ++it) {
            Hider &hider = it.value();
            if (!hider.canvases.contains(canvas) || hider.laneOf(lane)
                || !sharesGroup(hider.hideGroups, claim.source.groups))
                continue;
            const Timing start = laneTiming(hider, lane, animNs);
            // Hidden from its own start when the hider's claim is still to
            // come; otherwise at once, with the overlay.
            const bool late = !start.now && atNs < start.atNs && !hider.entered;
            const qint64 coverNs = late ? start.atNs : atNs;
            if (hider.releasing && (hider.releaseTiming.now || coverNs >= hider.releaseTiming.atNs))
                continue;
            const QString id = hideClaimId(it.key(), hider.seq, lane);
            const Timing timing = at(coverNs);
            hider.lanes.append({lane, id, timing});
            (late ? cover.toSubmit : cover.withClaim).append(hideClaim(id, lane, timing));
            if (hider.releasing)
                cover.releases.append({id, hider.releaseTiming});
        }
    }
    return cover;
}

} // namespace show
