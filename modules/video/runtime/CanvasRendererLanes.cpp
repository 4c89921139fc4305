// The renderer's overlay lanes: switches turned into lane entries, their
// pictures kept fresh, their animations started and finished, lane switches
// reported once on screen, and the lanes drawn above every layer.
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/transitions/LayerPose.h"
#include "modules/video/runtime/RgbaPictureMaterial.h"

#include <algorithm>

namespace {

const QChar kLaneMark(0x1D);
const QChar kKeylessMark(0x1F);

CanvasRenderer::LaneEntry entryFor(const video::LaneSwitch &op)
{
    CanvasRenderer::LaneEntry entry;
    entry.content = op.content;
    entry.inAnimation = op.enter;
    entry.showAtNs = op.atNs;
    return entry;
}

} // namespace

std::optional<CanvasRenderer::LaneState> CanvasRenderer::laneState(const QString &lane) const
{
    const auto it = m_lanes.constFind(lane);
    if (it == m_lanes.cend())
        return std::nullopt;
    return *it;
}

void CanvasRenderer::applyLaneSwitch(const video::LaneSwitch &op)
{
    const bool existed = m_lanes.contains(op.lane);
    LaneState &lane = m_lanes[op.lane];
    // A layout refresh moves the lane without switching it.
    lane.rect = op.rect;
    lane.z = op.z;
    if (lane.current && lane.current->content == op.content)
        return;
    if (existed && !lane.current && op.content.isEmpty())
        return;

    if (!lane.reported) {
        // What was to leave with the switch not yet on screen leaves with
        // this one instead.
        for (LaneEntry &entry : lane.retiring) {
            if (entry.hideStartNs < 0 && entry.hideAtNs == lane.switchAtNs) {
                entry.outAnimation = op.exit;
                entry.hideAtNs = op.atNs;
            }
        }
    }

    std::optional<LaneEntry> revived;
    if (!op.content.isEmpty()) {
        for (qsizetype i = 0; i < lane.retiring.size(); ++i) {
            if (lane.retiring[i].content == op.content) {
                revived = lane.retiring.takeAt(i);
                break;
            }
        }
    }

    if (lane.current) {
        LaneEntry leaving = std::move(*lane.current);
        lane.current.reset();
        if (leaving.shownAtNs < 0) {
            // It never came in: nothing to animate out.
            if (leaving.material)
                m_retiredPictureMaterials.append(leaving.material);
            m_lanePicturesPending.insert(leaving.content);
        } else {
            leaving.outAnimation = op.exit;
            leaving.hideAtNs = op.atNs;
            leaving.hideStartNs = -1;
            lane.retiring.append(std::move(leaving));
        }
    }

    if (revived && revived->hideStartNs < 0) {
        // Asked to leave but never started: it simply stays.
        revived->outAnimation = {};
        revived->hideAtNs = -1;
        lane.current = std::move(revived);
    } else if (!op.content.isEmpty()) {
        LaneEntry entry = entryFor(op);
        if (revived) {
            // Its picture is there at once and comes in again.
            entry.material = std::move(revived->material);
            entry.picture = std::move(revived->picture);
            entry.hasPicture = revived->hasPicture;
            entry.contentBounds = revived->contentBounds;
        }
        lane.current = std::move(entry);
    }

    lane.content = op.content;
    lane.switchAtNs = op.atNs;
    lane.reported = false;
}

void CanvasRenderer::bringLaneForward(const video::LaneSwitch &op)
{
    const auto it = m_lanes.find(op.lane);
    if (it == m_lanes.end())
        return;
    LaneState &lane = *it;
    const qint64 d = op.atNs;
    const qint64 e = lane.switchAtNs;
    if (lane.reported || lane.content != op.content || d <= 0 || d >= e)
        return;
    if (lane.current && lane.current->shownAtNs < 0 && lane.current->showAtNs == e)
        lane.current->showAtNs = d;
    for (LaneEntry &entry : lane.retiring) {
        if (entry.hideStartNs < 0 && entry.hideAtNs == e)
            entry.hideAtNs = d;
    }
    lane.switchAtNs = d;
}

void CanvasRenderer::countOverlayUpdate(const render::TiledPicture::Outcome &outcome)
{
    if (outcome.replaced)
        m_overlayPicturesReplaced.fetch_add(1, std::memory_order_relaxed);
    if (outcome.patched)
        m_overlayPicturesPatched.fetch_add(1, std::memory_order_relaxed);
}

void CanvasRenderer::presentLaneEntry(LaneEntry &entry, QSize laneSize, qint64 now)
{
    QList<render::OverlayPictures::Tile> tiles;
    const std::optional<render::OverlayPictures::Picture> picture =
        m_overlayPictures->latest(entry.content, laneSize, now, &m_pictureRequests, &tiles);
    if (!picture)
        return; // keeps what it has
    if (!entry.material)
        entry.material = std::make_shared<video::RgbaPictureMaterial>();
    const render::TiledPicture::Outcome outcome = entry.picture.update(*picture, tiles, *entry.material);
    entry.hasPicture = !picture->image.isNull();
    const QRectF &b = outcome.bounds;
    if (b.width() != 0.0 || b.height() != 0.0)
        entry.contentBounds = {b.x(), b.y(), b.x() + b.width(), b.y() + b.height()};
    else
        entry.contentBounds = {};
    countOverlayUpdate(outcome);
}

void CanvasRenderer::presentLanes(qint64 now)
{
    if (!m_overlayPictures || m_lanes.isEmpty())
        return;
    for (LaneState &lane : m_lanes) {
        const QSize size = roundedSize(lane.rect);
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        if (lane.current)
            presentLaneEntry(*lane.current, size, now);
        for (LaneEntry &entry : lane.retiring)
            presentLaneEntry(entry, size, now);
    }
}

void CanvasRenderer::advanceLanes(qint64 now)
{
    QList<LaneEntry> finished;
    for (auto it = m_lanes.begin(); it != m_lanes.end();) {
        const QString &id = it.key();
        LaneState &lane = *it;
        for (qsizetype i = lane.retiring.size() - 1; i >= 0; --i) {
            LaneEntry &entry = lane.retiring[i];
            if (entry.hideStartNs < 0 && entry.hideAtNs <= now)
                entry.hideStartNs = now;
            if (entry.hideStartNs >= 0 && transitions::outShown(entry.outAnimation, entry.hideStartNs, now) <= 0.0)
                finished.append(lane.retiring.takeAt(i));
        }

        if (LaneEntry *entry = lane.current ? &*lane.current : nullptr) {
            // The in animation starts on the first tick at or after its due
            // time on which its picture is there.
            if (entry->shownAtNs < 0 && now >= entry->showAtNs && entry->material && entry->hasPicture)
                entry->shownAtNs = now;
        }

        const bool onScreen = lane.current ? !lane.content.isEmpty() && lane.content == lane.current->content
                                                 && lane.current->shownAtNs >= 0
                                           : lane.content.isEmpty();
        if (onScreen && !lane.reported && now >= lane.switchAtNs) {
            lane.reported = true;
            reportSwitched(id, lane.content, now);
        }

        if (!lane.current && lane.retiring.isEmpty() && lane.reported)
            it = m_lanes.erase(it);
        else
            ++it;
    }

    for (LaneEntry &entry : finished) {
        if (entry.material)
            m_retiredPictureMaterials.append(std::move(entry.material));
        m_lanePicturesPending.insert(entry.content);
    }
    const QSet<QString> pending = std::exchange(m_lanePicturesPending, {});
    for (const QString &content : pending)
        releaseLaneContent(content);
}

bool CanvasRenderer::laneDraws(const QString &content) const
{
    for (const LaneState &lane : m_lanes) {
        if (lane.current && lane.current->content == content)
            return true;
        for (const LaneEntry &entry : lane.retiring) {
            if (entry.content == content)
                return true;
        }
    }
    return false;
}

void CanvasRenderer::releaseLaneContent(const QString &content)
{
    if (laneDraws(content) || m_layerStates.contains(content) || contentSources().contains(content))
        return;
    const auto cached = m_overlayPictureCache.constFind(content);
    if (cached != m_overlayPictureCache.cend()) {
        for (const OverlayPicture &picture : *cached) {
            if (picture.material)
                m_retiredPictureMaterials.append(picture.material);
        }
        m_overlayPictureCache.erase(cached);
    }
    reportReleased(content);
}

transitions::LayerPose CanvasRenderer::lanePose(const LaneEntry &entry, qint64 now)
{
    // A leaving entry leaves from the pose it had when it started to go out.
    const qint64 inAt = entry.hideStartNs >= 0 && entry.hideStartNs < now ? entry.hideStartNs : now;
    const double in = transitions::inShown(entry.inAnimation, entry.shownAtNs, inAt);
    const transitions::LayerPose pose = transitions::layerPose(entry.inAnimation, in, entry.contentBounds);
    if (entry.hideStartNs < 0)
        return pose;
    const double out = transitions::outShown(entry.outAnimation, entry.hideStartNs, now);
    return transitions::compose(pose, transitions::layerPose(entry.outAnimation, out, entry.contentBounds));
}

void CanvasRenderer::appendLaneNodes(QSGNode *root, double width, double height, qint64 now)
{
    if (m_lanes.isEmpty() || m_canvasSize.width() <= 0 || m_canvasSize.height() <= 0)
        return;
    QList<QString> order = m_lanes.keys();
    std::sort(order.begin(), order.end(), [this](const QString &a, const QString &b) {
        const qint32 za = m_lanes.value(a).z;
        const qint32 zb = m_lanes.value(b).z;
        return za != zb ? za < zb : a < b;
    });

    QList<video::CanvasLayer> layers;
    QHash<QString, QSize> sizes;
    QHash<QString, video::RgbaPictureMaterial *> materials;
    const auto add = [&](const LaneState &lane, const LaneEntry &entry, const QString &key) {
        if (!entry.material || !entry.hasPicture)
            return;
        entry.material->setPose(lanePose(entry, now));
        video::CanvasLayer layer;
        layer.source = key;
        layer.area = lane.rect;
        layer.fit = 2;
        layers.append(layer);
        sizes.insert(key, entry.material->pictureSize());
        materials.insert(key, entry.material.get());
    };
    for (const QString &id : std::as_const(order)) {
        const LaneState &lane = *m_lanes.constFind(id);
        // The incoming picture draws above the outgoing ones.
        for (qsizetype i = 0; i < lane.retiring.size(); ++i)
            add(lane, lane.retiring[i], kLaneMark + id + kKeylessMark + QString::number(i));
        if (lane.current && lane.current->shownAtNs >= 0)
            add(lane, *lane.current, kLaneMark + id + kKeylessMark + QStringLiteral("in"));
    }
    if (layers.isEmpty())
        return;
    // The animation is the material's pose, not the node's opacity.
    const QList<video::detail::FoldedLayerQuad> folded = video::detail::computeFoldedLayerQuads(
        layers, sizes, {}, m_surfaceMapping, m_rasterSize, width, height, m_canvasSize);
    for (const video::detail::FoldedLayerQuad &quad : folded) {
        appendRgbaNode(root, materials.value(quad.source),
                       {quad.rect, quad.uMin, quad.uMax, quad.vMin, quad.vMax, quad.repeat}, quad.opacity);
    }
}
