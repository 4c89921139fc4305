#include "modules/video/render/CanvasSwitchboard.h"

#include "engine/clk/ClockService.h"
#include "engine/transitions/LayerAnimation.h"
#include "engine/transitions/TransitionSpec.h"
#include "engine/video/VideoEngine.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/RenderLogging.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <limits>

namespace render {

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

QString canvasOf(const ctl::OutputId &output)
{
    return q(output.canvasId());
}

QString keyOf(const ctl::OutputId &output)
{
    return q(output.toKey());
}

QString idleOf(const QString &canvasId)
{
    return engine::VideoEngine::idleContentSourceId(canvasId);
}

bool sameOutput(const ctl::OutputId &a, const ctl::OutputId &b)
{
    return a.kind == b.kind && a.id == b.id;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 animationNs(const transitions::LayerAnimation &animation)
{
    return transitions::isCut(animation) ? 0 : std::max<qint64>(0, animation.durationNs);
}

qint64 transitionLengthNs(const ctl::OutputId &output, const ctl::Transition &transition)
{
    if (output.kind == ctl::OutputId::Layer)
        return std::max(animationNs(transition.layerIn), animationNs(transition.layerOut));
    if (!transition.video || transitions::isCut(*transition.video))
        return 0;
    return std::max<qint64>(0, transition.video->durationNs);
}

// A renderer that attaches late, or whose lane moved, sees what is showing
// at once and a switch still to come with its own entry.
video::LaneSwitch catchUp(video::LaneSwitch lane, qint64 nowNs)
{
    lane.exit = {};
    if (lane.atNs <= nowNs) {
        lane.enter = {};
        lane.atNs = 0;
    }
    return lane;
}

} // namespace

void pruneLane(QList<video::LaneSwitch> &lane, qint64 nowNs)
{
    qsizetype lastDue = -1;
    for (qsizetype i = 0; i < lane.size(); ++i) {
        if (lane[i].atNs <= nowNs)
            lastDue = i;
    }
    if (lastDue > 0)
        lane.remove(0, lastDue);
    if (!lane.isEmpty() && lane.first().atNs <= nowNs && lane.first().content.isEmpty())
        lane.removeFirst();
}

CanvasSwitchboard::CanvasSwitchboard(Publisher publisher, const clk::ClockService *clock, QObject *parent)
    : QObject(parent)
    , m_publisher(std::move(publisher))
    , m_clock(clock)
    , m_relay(std::make_shared<Relay>())
{
    m_relay->board = this;
}

CanvasSwitchboard::~CanvasSwitchboard()
{
    for (const QList<QMetaObject::Connection> &list : std::as_const(m_connections)) {
        for (const QMetaObject::Connection &c : list)
            QObject::disconnect(c);
    }
    std::lock_guard lock(m_relay->mutex);
    m_relay->board = nullptr;
}

QString CanvasSwitchboard::areaKeyOf(const ctl::OutputId &output)
{
    switch (output.kind) {
    case ctl::OutputId::Zone: {
        const std::size_t hash = output.id.rfind('#');
        return hash == std::string::npos ? QString() : q(output.id.substr(hash + 1));
    }
    case ctl::OutputId::Layer:
        return keyOf(output);
    default:
        return canvasOf(output);
    }
}

int CanvasSwitchboard::backstopDelayMs(qint64 atNs, qint64 nowNs, qint64 transitionNs)
{
    qint64 waitNs = 2'100'000'000;
    if (atNs > 0 && nowNs > 0)
        waitNs = saturatingAdd(std::max<qint64>(saturatingAdd(atNs, -nowNs), 0), 2'000'000'000);
    const qint64 ms = saturatingAdd(waitNs, std::max<qint64>(0, transitionNs)) / 1'000'000;
    // A QTimer interval is an int: a longer wait would wrap and fire at once.
    return int(std::clamp<qint64>(ms, 0, INT_MAX));
}

qint64 CanvasSwitchboard::mediaNowNs() const
{
    return m_clock ? m_clock->mediaNowContinuousNs() : 0;
}

QString CanvasSwitchboard::contentOf(const ctl::OutputId &output, const QString &content) const
{
    return content == idleOf(canvasOf(output)) ? QString() : content;
}

QSet<CanvasRenderer *> CanvasSwitchboard::attached(const QString &canvasId) const
{
    QSet<CanvasRenderer *> set;
    const auto it = m_renderers.constFind(canvasId);
    if (it != m_renderers.cend()) {
        for (auto r = it->cbegin(); r != it->cend(); ++r)
            set.insert(r.key());
    }
    return set;
}

QList<CanvasRenderer *> CanvasSwitchboard::live(const QString &canvasId) const
{
    QList<CanvasRenderer *> list;
    const auto it = m_renderers.constFind(canvasId);
    if (it != m_renderers.cend()) {
        for (auto r = it->cbegin(); r != it->cend(); ++r) {
            if (!r.value().isNull())
                list.append(r.value().data());
        }
    }
    return list;
}

// --- renderers and lanes ---------------------------------------------------

void CanvasSwitchboard::attachRenderer(const QString &canvasId, CanvasRenderer *renderer)
{
    if (!renderer || m_renderers.value(canvasId).contains(renderer))
        return;
    m_renderers[canvasId].insert(renderer, QPointer<CanvasRenderer>(renderer));

    const std::shared_ptr<Relay> relay = m_relay;
    CanvasRenderer::ReportObserver observer;
    observer.switched = [relay, canvasId, renderer](const QString &area, const QString &content, qint64 atNs) {
        std::lock_guard lock(relay->mutex);
        if (CanvasSwitchboard *board = relay->board) {
            QMetaObject::invokeMethod(
                board, [board, canvasId, renderer, area, content, atNs] {
                    board->onAreaSwitched(canvasId, renderer, area, content, atNs);
                },
                Qt::QueuedConnection);
        }
    };
    observer.released = [relay, canvasId, renderer](const QString &content) {
        std::lock_guard lock(relay->mutex);
        if (CanvasSwitchboard *board = relay->board) {
            QMetaObject::invokeMethod(
                board, [board, canvasId, renderer, content] { board->onLayerReleased(canvasId, renderer, content); },
                Qt::QueuedConnection);
        }
    };
    renderer->setReportObserver(std::move(observer));

    const qint64 now = mediaNowNs();
    auto lanesIt = m_lanes.find(canvasId);
    if (lanesIt != m_lanes.end()) {
        const RendererKey rk(canvasId, renderer);
        for (auto lane = lanesIt->begin(); lane != lanesIt->end();) {
            QList<video::LaneSwitch> &list = lane.value();
            pruneLane(list, now);
            if (list.isEmpty()) {
                lane = lanesIt->erase(lane);
                continue;
            }
            renderer->switchLane(catchUp(list.first(), now));
            if (list.size() > 1) {
                const QList<video::LaneSwitch> rest = list.mid(1);
                if (list.first().atNs > now) {
                    for (const video::LaneSwitch &s : rest)
                        renderer->switchLane(s);
                } else {
                    m_heldLanes[rk].insert(lane.key(), rest);
                }
            }
            ++lane;
        }
        if (lanesIt->isEmpty())
            m_lanes.erase(lanesIt);
    }

    const QMetaObject::Connection c = connect(renderer, &QObject::destroyed, this,
                                              [this, canvasId, renderer] { onRendererDestroyed(canvasId, renderer); });
    m_connections[RendererKey(canvasId, renderer)] = {c};
}

void CanvasSwitchboard::detachRenderer(const QString &canvasId, CanvasRenderer *renderer)
{
    const RendererKey rk(canvasId, renderer);
    for (const QMetaObject::Connection &c : m_connections.take(rk))
        QObject::disconnect(c);
    m_heldLanes.remove(rk);

    auto canvasIt = m_renderers.find(canvasId);
    if (canvasIt == m_renderers.end() || !canvasIt->contains(renderer))
        return;
    if (CanvasRenderer *alive = canvasIt->value(renderer).data())
        alive->setReportObserver({});
    canvasIt->remove(renderer);
    if (canvasIt->isEmpty())
        m_renderers.erase(canvasIt);

    auto retired = m_retiredAreas.find(canvasId);
    if (retired != m_retiredAreas.end()) {
        for (auto area = retired->begin(); area != retired->end(); ++area)
            area->remove(renderer);
    }
    auto pending = m_pending.find(canvasId);
    if (pending != m_pending.end()) {
        for (PendingSwitch &p : *pending) {
            p.reportedBy.remove(renderer);
            for (auto r = p.releasedBy.begin(); r != p.releasedBy.end(); ++r)
                r->remove(renderer);
        }
    }
    settle(canvasId);
}

void CanvasSwitchboard::onRendererDestroyed(const QString &canvasId, CanvasRenderer *renderer)
{
    const auto canvasIt = m_renderers.constFind(canvasId);
    if (canvasIt != m_renderers.cend() && canvasIt->contains(renderer) && canvasIt->value(renderer).isNull())
        detachRenderer(canvasId, renderer);
}

void CanvasSwitchboard::sendLane(const ctl::OutputId &output, const QString &content,
                                 const ctl::Transition &transition)
{
    const QString canvasId = canvasOf(output);
    const QString laneKey = keyOf(output);
    std::optional<LaneLayout> layout;
    if (m_publisher.laneLayout)
        layout = m_publisher.laneLayout(output);

    const qint64 now = mediaNowNs();
    QList<video::LaneSwitch> list = m_lanes.value(canvasId).value(laneKey);
    pruneLane(list, now);
    if (!layout) {
        if (list.isEmpty())
            return;
        layout = LaneLayout{list.last().rect, list.last().z};
    }

    video::LaneSwitch lane;
    lane.lane = laneKey;
    lane.content = content;
    lane.rect = layout->rect;
    lane.z = layout->z;
    lane.enter = transition.layerIn;
    lane.exit = transition.layerOut;
    lane.atNs = transition.audioAtNs;

    list.removeIf([now](const video::LaneSwitch &s) { return s.atNs > now; });
    list.append(lane);
    pruneLane(list, now);
    if (!list.isEmpty()) {
        m_lanes[canvasId].insert(laneKey, list);
    } else {
        auto lanesIt = m_lanes.find(canvasId);
        if (lanesIt != m_lanes.end()) {
            lanesIt->remove(laneKey);
            if (lanesIt->isEmpty())
                m_lanes.erase(lanesIt);
        }
    }
    for (CanvasRenderer *renderer : live(canvasId))
        sendLaneTo(canvasId, renderer, lane);
}

void CanvasSwitchboard::releaseHeld(const QString &canvasId, CanvasRenderer *renderer, const QString &laneKey)
{
    const RendererKey rk(canvasId, renderer);
    auto held = m_heldLanes.find(rk);
    if (held == m_heldLanes.end() || !held->contains(laneKey))
        return;
    const QList<video::LaneSwitch> list = held->take(laneKey);
    if (held->isEmpty())
        m_heldLanes.erase(held);
    if (CanvasRenderer *alive = m_renderers.value(canvasId).value(renderer).data()) {
        for (const video::LaneSwitch &s : list)
            alive->switchLane(s);
    }
}

void CanvasSwitchboard::sendLaneTo(const QString &canvasId, CanvasRenderer *renderer, const video::LaneSwitch &lane)
{
    releaseHeld(canvasId, renderer, lane.lane);
    renderer->switchLane(lane);
}

void CanvasSwitchboard::refreshLanes(const QString &canvasId)
{
    auto lanesIt = m_lanes.find(canvasId);
    if (lanesIt == m_lanes.end() || !m_publisher.laneLayout)
        return;
    const qint64 now = mediaNowNs();
    QHash<QString, LaneLayout> layouts;
    for (auto lane = lanesIt->cbegin(); lane != lanesIt->cend(); ++lane) {
        if (const std::optional<LaneLayout> layout =
                m_publisher.laneLayout(ctl::OutputId::fromKey(lane.key().toStdString())))
            layouts.insert(lane.key(), *layout);
    }
    const QList<CanvasRenderer *> renderers = live(canvasId);
    for (auto lane = lanesIt->begin(); lane != lanesIt->end(); ++lane) {
        QList<video::LaneSwitch> &list = lane.value();
        pruneLane(list, now);
        if (list.isEmpty() || !layouts.contains(lane.key()))
            continue;
        const LaneLayout layout = layouts.value(lane.key());
        if (list.last().rect == layout.rect && list.last().z == layout.z)
            continue;
        for (video::LaneSwitch &s : list) {
            s.rect = layout.rect;
            s.z = layout.z;
        }
        for (CanvasRenderer *renderer : renderers) {
            auto held = m_heldLanes.find(RendererKey(canvasId, renderer));
            if (held != m_heldLanes.end() && held->contains(lane.key())) {
                for (video::LaneSwitch &s : (*held)[lane.key()]) {
                    s.rect = layout.rect;
                    s.z = layout.z;
                }
                renderer->switchLane(catchUp(list.first(), now));
            } else {
                renderer->switchLane(catchUp(list.last(), now));
            }
        }
    }
    lanesIt->removeIf([](const auto &lane) { return lane.value().isEmpty(); });
    if (lanesIt->isEmpty())
        m_lanes.erase(lanesIt);
}

// --- switches ---------------------------------------------------------------

void CanvasSwitchboard::transitionOutput(const ctl::OutputId &output, const std::string &content,
                                         const ctl::Transition &transition)
{
    const QString c = q(content);
    const bool booked = beginSwitch(output, c, transition, false);
    if (output.kind == ctl::OutputId::Layer) {
        if (booked)
            sendLane(output, c, transition);
        return;
    }
    if (m_publisher.publishSwitch)
        m_publisher.publishSwitch(output, c, transition);
}

void CanvasSwitchboard::transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition)
{
    const bool layer = output.kind == ctl::OutputId::Layer;
    if (transition.retire != 0 && !layer) {
        awaitRetired(output, transition);
        return;
    }
    const bool booked = beginSwitch(output, idleOf(canvasOf(output)), transition, false);
    if (layer) {
        if (booked)
            sendLane(output, QString(), transition);
        return;
    }
    if (m_publisher.publishIdle)
        m_publisher.publishIdle(output, transition);
}

bool CanvasSwitchboard::beginSwitch(const ctl::OutputId &output, const QString &content,
                                    const ctl::Transition &transition, bool force)
{
    const QString canvasId = canvasOf(output);
    const QString key = keyOf(output);
    const QString idle = idleOf(canvasId);
    const QString previous = m_requested.value(key, idle);
    m_requested.insert(key, content);
    if (content != idle && content != previous) {
        auto retired = m_retiredAreas.find(canvasId);
        if (retired != m_retiredAreas.end())
            retired->remove(areaKeyOf(output));
    }
    const qint64 now = mediaNowNs();
    const qint64 due = transition.audioAtNs > 0 ? transition.audioAtNs : now;
    QList<PendingSwitch> &list = m_pending[canvasId];

    if (content != previous || force) {
        PendingSwitch s;
        s.output = output;
        s.outgoing = {previous};
        s.content = content;
        s.dueNs = due;
        s.serial = ++m_lastSerial;
        s.ticket = transition.tag;
        for (const PendingSwitch &p : std::as_const(list)) {
            if (!sameOutput(p.output, output))
                continue;
            for (const QString &c : p.outgoing) {
                if (c == content)
                    continue;
                if (!s.outgoing.contains(c))
                    s.outgoing.append(c);
                const auto released = p.releasedBy.constFind(c);
                if (released != p.releasedBy.cend())
                    s.releasedBy[c].unite(*released);
            }
        }
        s.outgoing.removeAll(content);
        if (output.kind == ctl::OutputId::Layer)
            s.outgoing.removeAll(idle);
        list.removeIf([&output](const PendingSwitch &p) {
            return sameOutput(p.output, output) && (p.done || p.unchanged);
        });
        for (PendingSwitch &p : list) {
            if (sameOutput(p.output, output)) {
                p.superseded = true;
                p.outgoing.clear();
                p.releasedBy.clear();
            }
        }
        list.append(s);
        armBackstop(canvasId, s, transition);
        queueSettle(canvasId);
        return true;
    }

    bool found = false;
    for (PendingSwitch &p : list) {
        if (!sameOutput(p.output, output) || p.done || p.superseded)
            continue;
        found = true;
        if (p.unchanged)
            continue;
        if (transition.tag != 0)
            p.ticket = transition.tag;
        const qint64 atNs = transition.audioAtNs;
        if (atNs < 1 || atNs >= p.dueNs || p.dueNs <= now)
            continue;
        p.dueNs = atNs;
        const bool layer = output.kind == ctl::OutputId::Layer;
        const QString named = layer && content == idle ? QString() : content;
        const QString area = areaKeyOf(output);
        for (CanvasRenderer *renderer : live(canvasId))
            renderer->bringSwitchForward(area, named, atNs);
        if (layer) {
            auto lanesIt = m_lanes.find(canvasId);
            if (lanesIt != m_lanes.end()) {
                auto lane = lanesIt->find(key);
                if (lane != lanesIt->end() && !lane->isEmpty() && lane->last().content == named)
                    lane->last().atNs = atNs;
            }
            for (auto held = m_heldLanes.begin(); held != m_heldLanes.end(); ++held) {
                if (held.key().first != canvasId)
                    continue;
                auto lane = held->find(key);
                if (lane != held->end() && !lane->isEmpty() && lane->last().content == named)
                    lane->last().atNs = atNs;
            }
        }
    }
    if (found)
        return false;

    PendingSwitch s;
    s.output = output;
    s.content = content;
    s.dueNs = due;
    s.serial = ++m_lastSerial;
    s.ticket = transition.tag;
    s.unchanged = true;
    list.append(s);
    queueSettle(canvasId);
    return false;
}

void CanvasSwitchboard::awaitRetired(const ctl::OutputId &output, const ctl::Transition &transition)
{
    const QString canvasId = canvasOf(output);
    const QString idle = idleOf(canvasId);
    const auto waiting = [&](const PendingSwitch &p) {
        return sameOutput(p.output, output) && p.content == idle && !p.done && !p.unchanged && !p.superseded;
    };
    if (std::none_of(m_pending[canvasId].cbegin(), m_pending[canvasId].cend(), waiting))
        beginSwitch(output, idle, transition, true);

    QList<PendingSwitch> &list = m_pending[canvasId];
    const auto it = std::find_if(list.begin(), list.end(), waiting);
    if (it == list.end())
        return;
    it->ticket = transition.tag;
    const QSet<CanvasRenderer *> a = attached(canvasId);
    const QHash<CanvasRenderer *, qint64> empties = m_retiredAreas.value(canvasId).value(areaKeyOf(output));
    for (auto e = empties.cbegin(); e != empties.cend(); ++e) {
        if (a.contains(e.key()) && !it->reportedBy.contains(e.key())) {
            it->reportedBy.insert(e.key());
            it->presentedNs = std::max(it->presentedNs, e.value());
        }
    }
    queueSettle(canvasId);
}

void CanvasSwitchboard::armBackstop(const QString &canvasId, const PendingSwitch &s,
                                   const ctl::Transition &transition)
{
    const int ms = backstopDelayMs(transition.audioAtNs, mediaNowNs(), transitionLengthNs(s.output, transition));
    const quint64 serial = s.serial;
    // A child timer, so it dies with the switchboard and can be found by name.
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("backstop"));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer, canvasId, serial] {
        timer->deleteLater();
        onBackstop(canvasId, serial);
    });
    timer->start(ms);
}

void CanvasSwitchboard::queueSettle(const QString &canvasId)
{
    QMetaObject::invokeMethod(this, [this, canvasId] { settle(canvasId); }, Qt::QueuedConnection);
}

void CanvasSwitchboard::onAreaSwitched(const QString &canvasId, CanvasRenderer *renderer, const QString &area,
                                       const QString &content, qint64 atNs)
{
    if (!m_renderers.value(canvasId).contains(renderer))
        return;
    QHash<QString, QHash<CanvasRenderer *, qint64>> &retired = m_retiredAreas[canvasId];
    if (!content.isEmpty()) {
        auto entry = retired.find(area);
        if (entry != retired.end()) {
            entry->remove(renderer);
            if (entry->isEmpty())
                retired.erase(entry);
        }
    } else {
        QHash<CanvasRenderer *, qint64> &entry = retired[area];
        if (!entry.contains(renderer))
            entry.insert(renderer, atNs);
    }

    auto pending = m_pending.find(canvasId);
    if (pending == m_pending.end())
        return;
    const QString idle = idleOf(canvasId);
    PendingSwitch *chosen = nullptr;
    for (PendingSwitch &p : *pending) {
        if (p.done || p.unchanged || p.reportedBy.contains(renderer) || areaKeyOf(p.output) != area)
            continue;
        if (p.content != (content.isEmpty() ? idle : content))
            continue;
        if (!chosen || (atNs >= 1 && p.dueNs <= atNs))
            chosen = &p;
    }
    if (chosen) {
        chosen->reportedBy.insert(renderer);
        if (atNs >= 1)
            chosen->presentedNs = std::max(chosen->presentedNs, atNs);
    }
    releaseHeld(canvasId, renderer, area);
    if (chosen)
        settle(canvasId);
}

void CanvasSwitchboard::onLayerReleased(const QString &canvasId, CanvasRenderer *renderer, const QString &content)
{
    auto pending = m_pending.find(canvasId);
    if (pending == m_pending.end() || !m_renderers.value(canvasId).contains(renderer))
        return;
    bool marked = false;
    for (PendingSwitch &p : *pending) {
        if (p.outgoing.contains(content)) {
            p.releasedBy[content].insert(renderer);
            marked = true;
        }
    }
    if (marked)
        settle(canvasId);
}

void CanvasSwitchboard::settle(const QString &canvasId)
{
    auto pending = m_pending.find(canvasId);
    if (pending == m_pending.end())
        return;
    const QSet<CanvasRenderer *> a = attached(canvasId);
    QSet<QString> finishedKeys;
    Reports reports;
    for (PendingSwitch &p : *pending) {
        if (p.superseded) {
            if (!p.done && !p.reportedBy.isEmpty()) {
                p.done = true;
                reports.switched.append(p);
            }
            continue;
        }
        if (!p.done && (p.unchanged || p.reportedBy.contains(a))) {
            p.done = true;
            reports.switched.append(p);
            finishedKeys.insert(keyOf(p.output));
        }
        const QList<QString> outgoing = p.outgoing;
        for (const QString &c : outgoing) {
            const auto released = p.releasedBy.constFind(c);
            if (a.isEmpty() || (released != p.releasedBy.cend() && released->contains(a))) {
                p.outgoing.removeAll(c);
                p.releasedBy.remove(c);
                reports.released.append({p.output, c});
            }
        }
    }
    pending->removeIf([&finishedKeys](const PendingSwitch &p) {
        return p.superseded && !p.done && finishedKeys.contains(keyOf(p.output));
    });
    finish(canvasId, reports);
}

void CanvasSwitchboard::finish(const QString &canvasId, const Reports &reports)
{
    auto pending = m_pending.find(canvasId);
    if (pending != m_pending.end()) {
        pending->removeIf([](const PendingSwitch &p) { return p.done && p.outgoing.isEmpty(); });
        if (pending->isEmpty())
            m_pending.erase(pending);
    }
    ctl::VideoOutput::Listener *l = listener();
    if (!l)
        return;
    for (const PendingSwitch &s : reports.switched) {
        const QString key = keyOf(s.output);
        qint64 instant = 0;
        if (s.presentedNs > 0) {
            instant = s.presentedNs;
            m_confirmedUntimed.remove(key);
        } else if (s.unchanged && (!m_confirmedUntimed.contains(key) || m_confirmedUntimed.value(key) != s.content)
                   && s.dueNs != 0) {
            instant = s.dueNs;
            m_confirmedUntimed.remove(key);
        } else {
            m_confirmedUntimed.insert(key, s.content);
        }
        l->outputSwitchedAs(s.output, contentOf(s.output, s.content).toStdString(), instant, s.ticket);
    }
    for (const auto &[output, content] : reports.released)
        l->contentReleased(output, contentOf(output, content).toStdString());
}

void CanvasSwitchboard::onBackstop(const QString &canvasId, quint64 serial)
{
    auto pending = m_pending.find(canvasId);
    if (pending == m_pending.end())
        return;
    const auto it = std::find_if(pending->begin(), pending->end(),
                                 [serial](const PendingSwitch &p) { return p.serial == serial; });
    if (it == pending->end())
        return;
    const PendingSwitch x = *it;
    pending->erase(it);
    Reports reports;
    if (!x.superseded) {
        pending->removeIf([&x](const PendingSwitch &p) {
            return sameOutput(p.output, x.output) && p.superseded && !p.done;
        });
        if (!x.done) {
            const QSet<CanvasRenderer *> a = attached(canvasId);
            const qsizetype silent = (a - x.reportedBy).size();
            qCWarning(lcAvRender).noquote() << "switch of" << keyOf(x.output) << "to" << x.content
                                            << "reported by its backstop:" << silent << "of" << a.size()
                                            << "renderers never did" << (x.presentedNs < 1 ? "(no instant)" : "");
            reports.switched.append(x);
        }
        for (const QString &c : x.outgoing)
            reports.released.append({x.output, c});
    }
    finish(canvasId, reports);
}

// --- presentation -------------------------------------------------------------

std::int64_t CanvasSwitchboard::nextPresentNs(const ctl::OutputId &output, std::int64_t afterNs) const
{
    qint64 result = afterNs;
    for (CanvasRenderer *renderer : live(canvasOf(output))) {
        const qint64 period = renderer->tickPeriodNs();
        const qint64 last = renderer->frameNs();
        if (period < 1 || last < 1)
            continue;
        const qint64 diff = afterNs - last;
        // Division truncates toward zero, which is the ceiling for a
        // negative difference already.
        const qint64 k = diff / period + (diff > 0 && diff % period != 0 ? 1 : 0);
        result = std::max(result, last + k * period);
    }
    return result;
}

std::int64_t CanvasSwitchboard::tickPeriodNs(const ctl::OutputId &output) const
{
    qint64 longest = 0;
    for (CanvasRenderer *renderer : live(canvasOf(output))) {
        if (renderer->frameNs() >= 1)
            longest = std::max(longest, renderer->tickPeriodNs());
    }
    return longest;
}

} // namespace render
