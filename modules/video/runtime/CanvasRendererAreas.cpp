// The renderer's staged state and its areas: applying what other threads
// staged, switching areas, opening transitions and keeping retired pictures
// until new ones cover them.
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/transitions/TransitionSpec.h"
#include "engine/videoengine/SourceFrameQueue.h"
#include "modules/video/runtime/CanvasRendererOverlayArea.h"
#include "modules/video/runtime/RenderLogging.h"
#include "modules/video/runtime/TransitionMaterial.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 kHoldLimitNs = 1'000'000'000;
const QChar kKeylessMark(0x1F);
const QChar kComposeMark(0x1E);

QRectF visibleRect(const video::CanvasLayer &layer)
{
    if (layer.clip.width() != 0.0 || layer.clip.height() != 0.0)
        return layer.area.intersected(layer.clip);
    return layer.area;
}

int roundedDimension(double value)
{
    const double rounded = std::round(value); // halves away from zero
    if (!(rounded == rounded))
        return 0;
    return int(std::clamp(rounded, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

using SourcePair = QPair<QString, QString>;

} // namespace

bool CanvasRenderer::isKeyless(const QString &key)
{
    return key.startsWith(kKeylessMark, Qt::CaseSensitive);
}

QString CanvasRenderer::areaKeyOf(const video::CanvasLayer &layer)
{
    if (!layer.areaKey.isEmpty())
        return layer.areaKey;
    return kKeylessMark + layer.source;
}

QSize CanvasRenderer::roundedSize(const QRectF &rect)
{
    return QSize(roundedDimension(rect.width()), roundedDimension(rect.height()));
}

QString CanvasRenderer::sizeKey(const QSize &size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

QString CanvasRenderer::composeKey(const video::CanvasLayer &layer)
{
    return kComposeMark + layer.source + kKeylessMark + layer.areaKey + kKeylessMark
           + QStringLiteral("%1,%2,%3,%4")
                 .arg(layer.area.x())
                 .arg(layer.area.y())
                 .arg(layer.area.width())
                 .arg(layer.area.height());
}

void CanvasRenderer::insertSources(QSet<QString> &set, const video::CanvasLayer &layer)
{
    set.insert(layer.source);
    for (const video::BackdropLayer &backdrop : layer.backdrop)
        set.insert(backdrop.source);
}

std::optional<video::CanvasLayer> CanvasRenderer::croppedTo(const video::CanvasLayer &a, const video::CanvasLayer &b)
{
    const QRectF cut = visibleRect(a).intersected(visibleRect(b));
    if (cut.width() <= 0.0 || cut.height() <= 0.0)
        return std::nullopt;
    video::CanvasLayer piece = a;
    piece.clip = cut;
    return piece;
}

void CanvasRenderer::switchLane(const video::LaneSwitch &op)
{
    std::lock_guard lock(m_stagedMutex);
    m_knownLanes.insert(op.lane);
    m_staged.laneOps.append(StagedLaneOp{op, 0});
}

void CanvasRenderer::bringSwitchForward(const QString &areaKey, const QString &content, qint64 atNs)
{
    std::lock_guard lock(m_stagedMutex);
    m_staged.broughtForward.insert(areaKey, qMakePair(content, atNs));
    if (!m_knownLanes.contains(areaKey) || atNs < 1)
        return;
    for (qsizetype i = m_staged.laneOps.size() - 1; i >= 0; --i) {
        StagedLaneOp &staged = m_staged.laneOps[i];
        if (staged.op.lane != areaKey)
            continue;
        if (staged.kind == 1 && staged.op.content == content) {
            staged.op.atNs = std::min(staged.op.atNs, atNs);
            return;
        }
        break;
    }
    StagedLaneOp forward;
    forward.op.lane = areaKey;
    forward.op.content = content;
    forward.op.atNs = atNs;
    forward.kind = 1;
    m_staged.laneOps.append(forward);
}

QList<CanvasRenderer::StagedLaneOp> CanvasRenderer::stagedLaneOps() const
{
    std::lock_guard lock(m_stagedMutex);
    return m_staged.laneOps;
}

CanvasRenderer::AreaState *CanvasRenderer::findKeylessArea(const QString &source)
{
    if (m_areas.isEmpty())
        return nullptr;
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
        if (isKeyless(it.key()) && it->currentSource == source)
            return &it.value();
    }
    return nullptr;
}

CanvasRenderer::AreaState *CanvasRenderer::findArea(const video::CanvasLayer &layer)
{
    if (m_areas.isEmpty())
        return nullptr;
    if (layer.areaKey.isEmpty())
        return findKeylessArea(layer.source);
    auto it = m_areas.find(layer.areaKey);
    return it == m_areas.end() ? nullptr : &it.value();
}

bool CanvasRenderer::outgoingDominates(const RunningTransition &t, qint64 now) const
{
    if (t.outgoingBlank)
        return false;
    if (t.startNs < 0 || t.gaveUp)
        return true;
    return transitions::progress(t.spec, t.startNs, now) < 0.5;
}

void CanvasRenderer::retireTransitionMaterial(RunningTransition &t)
{
    // Nodes of the frame being drawn may still use it.
    if (t.material)
        m_retiredMaterials.append(t.material);
}

QSet<QString> CanvasRenderer::transitionSources() const
{
    QSet<QString> sources;
    for (const AreaState &area : m_areas) {
        if (area.transition && !area.transition->outgoingBlank)
            sources.insert(area.transition->outgoingSource);
    }
    return sources;
}

bool CanvasRenderer::layerHasPicture(const QString &source) const
{
    const auto cached = m_overlayPictureCache.constFind(source);
    if (cached != m_overlayPictureCache.cend()) {
        for (const OverlayPicture &picture : *cached) {
            if (picture.material && picture.hasPicture)
                return true;
        }
        return false;
    }
    const auto state = m_layerStates.constFind(source);
    return state != m_layerStates.cend() && state->material && state->frameSize.width() > 0
           && state->frameSize.height() > 0;
}

bool CanvasRenderer::drawsAsOutgoing(const video::CanvasLayer &layer, const QString &source)
{
    const AreaState *area = findArea(layer);
    return area && area->transition && !area->transition->finished && !area->transition->outgoingBlank
           && area->transition->outgoingSource == source;
}

QSet<QString> CanvasRenderer::contentSources() const
{
    QSet<QString> sources;
    for (const video::CanvasLayer &layer : m_currentLayers)
        insertSources(sources, layer);
    for (const video::CanvasLayer &layer : m_retiredLayers)
        insertSources(sources, layer);
    for (const AreaState &area : m_areas) {
        for (const video::CanvasLayer &layer : area.heldLayers)
            insertSources(sources, layer);
        if (area.transition) {
            for (const video::CanvasLayer &layer : area.transition->outgoingLayers)
                insertSources(sources, layer);
        }
    }
    sources.unite(transitionSources());
    sources.unite(m_deferredSources);
    return sources;
}

QList<video::CanvasLayer> CanvasRenderer::pairOutgoingLayers() const
{
    QList<video::CanvasLayer> layers;
    for (const AreaState &area : m_areas) {
        if (area.transition && !area.transition->finished && !area.transition->outgoingBlank)
            layers.append(area.transition->outgoingLayers);
    }
    return layers;
}

void CanvasRenderer::flushPictureRequests()
{
    if (m_pictureRequests.isEmpty())
        return;
    const QList<render::OverlayPictures::Request> requests = std::exchange(m_pictureRequests, {});
    if (m_overlayPictures)
        m_overlayPictures->request(requests);
}

QList<video::CanvasLayer> CanvasRenderer::deferInterrupts(const QList<video::CanvasLayer> &layers, qint64 now)
{
    // A switch booked ahead must not cut a running transition short: the area
    // keeps what it shows until the switch is due.
    m_deferredSources.clear();
    QSet<QString> deferred;
    for (const video::CanvasLayer &layer : layers) {
        if (layer.areaKey.isEmpty() || deferred.contains(layer.areaKey))
            continue;
        auto it = m_areas.find(layer.areaKey);
        if (it == m_areas.end())
            continue;
        const std::optional<RunningTransition> &t = it->transition;
        if (t && !t->finished && t->startNs >= 0 && layer.source != it->currentSource && now < layer.switchAtNs) {
            deferred.insert(layer.areaKey);
            m_deferredSources.insert(layer.source);
            continue;
        }
        if (it->deferred && layer.source == it->currentSource)
            it->reportAgainAtNs = std::max(layer.switchAtNs, now); // the interrupting switch was withdrawn
    }
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it)
        it->deferred = deferred.contains(it.key());
    if (deferred.isEmpty())
        return layers;

    QList<video::CanvasLayer> result;
    QSet<QString> replaced;
    for (const video::CanvasLayer &layer : layers) {
        if (!deferred.contains(layer.areaKey)) {
            result.append(layer);
            continue;
        }
        if (replaced.contains(layer.areaKey))
            continue;
        replaced.insert(layer.areaKey);
        result.append(m_areas.value(layer.areaKey).shownLayers);
    }
    return result;
}

void CanvasRenderer::switchArea(const QString &areaKey, const QList<video::CanvasLayer> &layers, bool holdOutgoing)
{
    const video::CanvasLayer &first = layers.first();
    QString outgoing;
    QList<video::CanvasLayer> outgoingLayers;
    auto it = m_areas.find(areaKey);
    const bool existed = it != m_areas.end();
    if (!existed) {
        outgoing = first.fromSource;
        for (const video::CanvasLayer &drawn : std::as_const(m_appliedLayers)) {
            if (drawn.source != outgoing)
                continue;
            for (const video::CanvasLayer &layer : layers) {
                if (std::optional<video::CanvasLayer> piece = croppedTo(drawn, layer))
                    outgoingLayers.append(*piece);
            }
        }
        it = m_areas.insert(areaKey, AreaState{});
    } else {
        AreaState &area = *it;
        if (area.currentSource == first.source) {
            // Geometry or opacity of the same content needs no switch.
            area.shownLayers = layers;
            return;
        }
        if (!area.reported && area.transition && !area.transition->gaveUp && area.transition->firstTickNs >= 0) {
            // The interrupted switch was on screen.
            area.reported = true;
            reportSwitched(areaKey, area.currentSource, area.transition->firstTickNs);
        }
        if (area.transition && !area.transition->finished
            && outgoingDominates(*area.transition, m_frameNs.load(std::memory_order_relaxed))) {
            outgoing = area.transition->outgoingSource;
            outgoingLayers = area.transition->outgoingLayers;
        } else if (area.heldLayers.isEmpty()) {
            outgoing = area.currentSource;
            outgoingLayers = area.shownLayers;
        } else {
            outgoing = area.heldLayers.first().source;
            outgoingLayers = area.heldLayers;
        }
    }

    AreaState &area = *it;
    if (area.transition) {
        retireTransitionMaterial(*area.transition);
        area.transition.reset();
    }
    area.heldLayers.clear();
    area.currentSource = first.source;
    area.shownLayers = layers;
    area.heldSinceNs = -1;
    area.reported = false;
    area.reportAgainAtNs = -1;

    if (outgoing.isEmpty() || outgoing == first.source)
        return;
    if (first.fromSource.isEmpty() || (transitions::isCut(first.transition) && first.switchAtNs < 1)) {
        // A cut keeps the old picture until the new one has one (at most 1 s).
        if (existed && holdOutgoing && !first.source.isEmpty() && layerHasPicture(outgoing))
            area.heldLayers = outgoingLayers;
        return;
    }
    RunningTransition t;
    t.outgoingSource = outgoing;
    t.outgoingKey = first.fromSource;
    t.outgoingLayers = outgoingLayers;
    t.outgoingBlank = outgoingLayers.isEmpty() || !layerHasPicture(outgoing);
    t.spec = transitions::normalized(first.transition);
    t.dueNs = first.switchAtNs;
    area.transition = std::move(t);
}

void CanvasRenderer::openTransition(const video::CanvasLayer &layer)
{
    const QString key = kKeylessMark + layer.source;
    AreaState *own = &m_areas[key];
    own->currentSource = layer.source;
    if (layer.fromSource == layer.source) {
        own->settledSources.insert(layer.fromSource);
        return;
    }
    RunningTransition t;
    t.outgoingSource = layer.fromSource;
    t.outgoingKey = layer.fromSource;
    t.spec = transitions::normalized(layer.transition);
    t.dueNs = layer.switchAtNs;

    bool tookOver = false;
    AreaState *holder = findKeylessArea(layer.fromSource);
    own = &m_areas[key]; // findKeylessArea may have detached the hash
    if (holder && holder->transition) {
        RunningTransition &running = *holder->transition;
        if (outgoingDominates(running, m_frameNs.load(std::memory_order_relaxed))) {
            m_supersededSources.insert(layer.fromSource);
            if (running.outgoingSource == layer.source) {
                // Back to what was fading out: the picture that still
                // dominates simply stays.
                retireTransitionMaterial(running);
                holder->transition.reset();
                own->settledSources.insert(layer.fromSource);
                return;
            }
            t.outgoingSource = running.outgoingSource;
            t.outgoingLayers = running.outgoingLayers;
            t.outgoingBlank = running.outgoingBlank;
            tookOver = true;
        }
        retireTransitionMaterial(running);
        holder->transition.reset();
    }
    if (!tookOver) {
        for (const video::CanvasLayer &drawn : std::as_const(m_appliedLayers)) {
            if (drawn.source == t.outgoingSource)
                t.outgoingLayers.append(drawn);
        }
        t.outgoingBlank = t.outgoingLayers.isEmpty() || !layerHasPicture(t.outgoingSource);
    }
    own->transition = std::move(t);
}

void CanvasRenderer::applyStagedState(qint64 now)
{
    StagedState copy;
    {
        std::lock_guard lock(m_stagedMutex);
        copy = m_staged;
        m_staged.broughtForward.clear();
        m_staged.laneOps.clear();
    }
    const QList<video::CanvasLayer> previous = m_appliedLayers;
    const QList<video::CanvasLayer> layers = deferInterrupts(copy.layers, now);
    m_canvasSize = copy.canvasSize;
    m_surfaceMapping = copy.surfaceMapping;
    m_rasterSize = copy.rasterSize;
    m_overlayPictures = copy.overlayPictures;

    QSet<QString> wanted = m_deferredSources;
    m_areaOrder.clear();
    QSet<SourcePair> keylessPairs;
    for (const video::CanvasLayer &layer : layers) {
        insertSources(wanted, layer);
        if (!layer.areaKey.isEmpty()) {
            if (!m_areaOrder.contains(layer.areaKey))
                m_areaOrder.append(layer.areaKey);
        } else if (!layer.fromSource.isEmpty()) {
            keylessPairs.insert(qMakePair(layer.source, layer.fromSource));
        }
    }

    const auto ensureSource = [this, &copy, now](const QString &source) {
        auto it = m_layerStates.find(source);
        if (it == m_layerStates.end()) {
            it = m_layerStates.insert(source, LayerState{});
            it->attachedAtNs = now;
        }
        it->queue = copy.queues.value(source);
    };
    for (const video::CanvasLayer &layer : layers) {
        if (layer.source.isEmpty())
            continue;
        if (layer.kind == video::CanvasLayer::OverlayPicture) {
            if (!m_overlayPictureCache.contains(layer.source))
                m_overlayPictureCache.insert(layer.source, {});
            for (const video::BackdropLayer &backdrop : layer.backdrop) {
                if (!backdrop.source.isEmpty())
                    ensureSource(backdrop.source);
            }
        } else {
            ensureSource(layer.source);
        }
    }

    // A deferred switch's source is presented while it waits, so it needs a
    // state before its layer is applied.
    for (const QString &source : std::as_const(m_deferredSources)) {
        if (!source.isEmpty())
            ensureSource(source);
    }

    // A tick served by finishTick since the last apply showed nothing of the
    // scene, so a cut there holds no old picture.
    const bool holdOutgoing = !std::exchange(m_ticked, false);

    for (const QString &key : std::as_const(m_areaOrder)) {
        QList<video::CanvasLayer> ofArea;
        for (const video::CanvasLayer &layer : layers) {
            if (layer.areaKey == key)
                ofArea.append(layer);
        }
        switchArea(key, ofArea, holdOutgoing);
    }

    for (auto it = copy.broughtForward.cbegin(); it != copy.broughtForward.cend(); ++it) {
        auto area = m_areas.find(it.key());
        if (area == m_areas.end() || area->currentSource != it->first || !area->transition)
            continue;
        RunningTransition &t = *area->transition;
        const qint64 at = it->second;
        if (t.startNs < 0 && t.firstTickNs < 0 && at > 0 && at < t.dueNs)
            t.dueNs = at;
    }

    for (const StagedLaneOp &staged : std::as_const(copy.laneOps)) {
        if (staged.kind == 1)
            bringLaneForward(staged.op);
        else
            applyLaneSwitch(staged.op);
    }

    for (const video::CanvasLayer &layer : layers) {
        if (!layer.areaKey.isEmpty() || layer.fromSource.isEmpty())
            continue;
        if (transitions::isCut(layer.transition) && layer.switchAtNs < 1)
            continue;
        if (const AreaState *area = findKeylessArea(layer.source)) {
            if (area->transition || area->settledSources.contains(layer.fromSource))
                continue;
        }
        openTransition(layer);
    }

    // Stale transitions.
    QList<video::CanvasLayer> retained;
    QHash<QString, QSet<QString>> pendingClears;
    const qint64 frameNs = m_frameNs.load(std::memory_order_relaxed);
    for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
        if (!it->transition)
            continue;
        RunningTransition &t = *it->transition;
        const bool keyless = isKeyless(it.key());
        const bool stillWanted = keyless ? keylessPairs.contains(qMakePair(it->currentSource, t.outgoingKey))
                                         : m_areaOrder.contains(it.key());
        if (!t.finished && stillWanted)
            continue;
        if (!t.finished) {
            if (!t.outgoingBlank) {
                if (t.startNs >= 0 && !t.gaveUp && transitions::progress(t.spec, t.startNs, frameNs) >= 0.5) {
                    m_supersededSources.insert(t.outgoingSource);
                } else {
                    retained.append(t.outgoingLayers);
                    if (!keyless) {
                        for (const video::CanvasLayer &layer : std::as_const(t.outgoingLayers))
                            pendingClears[it.key()].insert(layer.areaKey);
                    }
                    m_supersededSources.insert(it->currentSource);
                }
            }
        } else if (keyless) {
            it->settledSources.insert(t.outgoingKey);
        }
        retireTransitionMaterial(t);
        it->transition.reset();
    }

    // Cleared areas.
    for (const QString &key : std::as_const(m_areaOrder))
        m_clearedAreas.remove(key);
    for (auto it = m_areas.begin(); it != m_areas.end();) {
        if (!isKeyless(it.key())) {
            if (!m_areaOrder.contains(it.key())) {
                QSet<QString> &clears = m_clearedAreas[it.key()];
                clears.insert(it.key());
                clears.unite(pendingClears.value(it.key()));
                it = m_areas.erase(it);
                continue;
            }
        } else {
            for (auto settled = it->settledSources.begin(); settled != it->settledSources.end();) {
                if (!keylessPairs.contains(qMakePair(it->currentSource, *settled)))
                    settled = it->settledSources.erase(settled);
                else
                    ++settled;
            }
            if (!it->transition && it->settledSources.isEmpty()) {
                it = m_areas.erase(it);
                continue;
            }
        }
        ++it;
    }

    const QSet<QString> outgoingSources = transitionSources();
    QList<video::CanvasLayer> retired;
    const auto covers = [&retired](const video::CanvasLayer &piece) {
        const QRectF visible = visibleRect(piece);
        for (const video::CanvasLayer &kept : std::as_const(retired)) {
            if (kept.source == piece.source && kept.area == piece.area && visibleRect(kept).contains(visible))
                return true;
        }
        return false;
    };
    if (holdOutgoing) {
        for (const video::CanvasLayer &left : previous) {
            if (wanted.contains(left.source) || m_supersededSources.contains(left.source)
                || (!left.areaKey.isEmpty() && m_areaOrder.contains(left.areaKey)) || !layerHasPicture(left.source))
                continue;
            if (!outgoingSources.contains(left.source)) {
                retired.append(left);
                continue;
            }
            if (left.areaKey.isEmpty())
                continue;
            for (const video::CanvasLayer &layer : layers) {
                std::optional<video::CanvasLayer> piece = croppedTo(left, layer);
                if (piece && !drawsAsOutgoing(layer, left.source) && !covers(*piece))
                    retired.append(*piece);
            }
        }
        for (const video::CanvasLayer &layer : std::as_const(retained)) {
            if (!wanted.contains(layer.source) && layerHasPicture(layer.source))
                retired.append(layer);
        }
    }

    if (holdOutgoing) {
        for (const video::CanvasLayer &old : std::as_const(m_retiredLayers)) {
            const bool kept = std::any_of(retired.cbegin(), retired.cend(),
                                          [&old](const video::CanvasLayer &l) { return l.source == old.source; });
            if (!kept && !wanted.contains(old.source) && !outgoingSources.contains(old.source)
                && !m_supersededSources.contains(old.source))
                retired.append(old);
        }
    }
    m_retiredLayers = retired;
    m_currentLayers = layers;

    // A retired layer stays 1 s at most.
    QSet<QString> retiredSources;
    for (const video::CanvasLayer &layer : std::as_const(m_retiredLayers))
        retiredSources.insert(layer.source);
    for (auto it = m_retiredSinceNs.begin(); it != m_retiredSinceNs.end();) {
        if (!retiredSources.contains(it.key()))
            it = m_retiredSinceNs.erase(it);
        else
            ++it;
    }
    for (qsizetype i = 0; i < m_retiredLayers.size();) {
        auto entry = m_retiredSinceNs.find(m_retiredLayers[i].source);
        if (entry == m_retiredSinceNs.end())
            entry = m_retiredSinceNs.insert(m_retiredLayers[i].source, -1);
        qint64 &since = entry.value();
        if (since < 0 || since > now)
            since = now;
        if (now - since >= kHoldLimitNs)
            m_retiredLayers.removeAt(i);
        else
            ++i;
    }

    // A cut holds the old picture 1 s at most.
    for (AreaState &area : m_areas) {
        if (area.heldLayers.isEmpty())
            continue;
        if (area.heldSinceNs < 0 || area.heldSinceNs > now)
            area.heldSinceNs = now;
        else if (now - area.heldSinceNs >= kHoldLimitNs)
            area.heldLayers.clear();
    }

    releaseSupersededRetiredLayers();
    m_supersededSources.clear();
}

void CanvasRenderer::releaseSupersededRetiredLayers()
{
    // Retired layers whose region new pictures cover go, as do those no
    // current layer overlaps.
    for (qsizetype i = 0; i < m_retiredLayers.size();) {
        const QRectF visible = visibleRect(m_retiredLayers[i]);
        bool overlapped = false;
        bool covered = true;
        for (const video::CanvasLayer &current : std::as_const(m_currentLayers)) {
            if (!visibleRect(current).intersects(visible))
                continue;
            overlapped = true;
            bool hasPicture = false;
            if (!current.source.isEmpty()) {
                hasPicture = layerHasPicture(current.source);
            } else {
                hasPicture = std::any_of(m_currentLayers.cbegin(), m_currentLayers.cend(),
                                         [this, &visible](const video::CanvasLayer &other) {
                                             return !other.source.isEmpty() && layerHasPicture(other.source)
                                                    && visibleRect(other).intersects(visible);
                                         });
            }
            if (!hasPicture) {
                covered = false;
                break;
            }
        }
        if (!overlapped || covered)
            m_retiredLayers.removeAt(i);
        else
            ++i;
    }

    QList<video::CanvasLayer> held;
    for (AreaState &area : m_areas) {
        if (area.heldLayers.isEmpty())
            continue;
        if (layerHasPicture(area.currentSource))
            area.heldLayers.clear();
        else
            held.append(area.heldLayers);
    }

    QSet<QString> inUse = contentSources();
    for (const LaneState &lane : std::as_const(m_lanes)) {
        if (lane.current)
            inUse.insert(lane.current->content);
        for (const LaneEntry &entry : lane.retiring)
            inUse.insert(entry.content);
    }

    // Compose areas and cached overlay pictures in use, by source and size.
    QSet<QString> composesInUse;
    QSet<SourcePair> picturesInUse;
    const auto collect = [&composesInUse, &picturesInUse](const QList<video::CanvasLayer> &layers) {
        for (const video::CanvasLayer &layer : layers) {
            if (layer.kind != video::CanvasLayer::OverlayPicture)
                continue;
            composesInUse.insert(composeKey(layer));
            picturesInUse.insert(qMakePair(layer.source, sizeKey(roundedSize(layer.area))));
        }
    };
    collect(m_currentLayers);
    collect(m_retiredLayers);
    collect(held);
    for (const AreaState &area : std::as_const(m_areas)) {
        if (area.transition)
            collect(area.transition->outgoingLayers);
    }
    for (auto it = m_overlayAreas.begin(); it != m_overlayAreas.end();) {
        if (composesInUse.contains(it.key())) {
            ++it;
            continue;
        }
        m_retiredPictureMaterials.append(asMaterial(it.value()));
        it = m_overlayAreas.erase(it);
    }

    QStringList released;
    for (auto it = m_overlayPictureCache.begin(); it != m_overlayPictureCache.end();) {
        for (auto picture = it->begin(); picture != it->end();) {
            if (picturesInUse.contains(qMakePair(it.key(), picture.key()))) {
                ++picture;
                continue;
            }
            if (picture->material)
                m_retiredPictureMaterials.append(picture->material);
            picture = it->erase(picture);
        }
        if (!inUse.contains(it.key())) {
            released.append(it.key());
            it = m_overlayPictureCache.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_layerStates.begin(); it != m_layerStates.end();) {
        if (!inUse.contains(it.key())) {
            released.append(it.key());
            it = m_layerStates.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &source : std::as_const(released))
        reportReleased(source);

    m_appliedLayers = held + m_retiredLayers + m_currentLayers;
}
