// Frame taps and surface taps: which groups and taps are due in a frame,
// their conversion passes, readback kicks and fills, and delivery.
#include "modules/video/runtime/CompositorScene.h"

#include "engine/programimage/ProgramFrame.h"
#include "modules/video/runtime/FrameTapGroups.h"
#include "modules/video/runtime/RenderPump.h"
#include "modules/video/runtime/VideoGpuLogging.h"

#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGui/private/qrhi_p.h>

#include <algorithm>

namespace video::detail {

using programimage::PixelFormat;

namespace {

QRhiCommandBuffer *frameCommandBuffer(QQuickWindow *window)
{
    QSGRendererInterface *ri = window ? window->rendererInterface() : nullptr;
    return ri ? static_cast<QRhiCommandBuffer *>(ri->getResource(window, QSGRendererInterface::RhiRedirectCommandBuffer))
              : nullptr;
}

} // namespace

void CompositorScene::FrameTapsDeleter::operator()(FrameTapGroups *taps) const
{
    delete taps;
}

CompositorScene::FrameTapsPointer CompositorScene::makeFrameTaps()
{
    return FrameTapsPointer(new FrameTapGroups(
        [this](FrameTapGroup &group, programimage::ProgramFrame frame) { deliverGroupFrame(group, std::move(frame)); }));
}

const FrameTapGroups &CompositorScene::frameTaps() const
{
    return *m_taps;
}

bool CompositorScene::addFrameTap(std::shared_ptr<programimage::ProgramFrameSink> sink,
                                  programimage::FrameTapRequest request)
{
    return m_taps->add(std::move(sink), request);
}

void CompositorScene::removeFrameTap(const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    m_taps->remove(sink);
}

void CompositorScene::addSurfaceTap(std::shared_ptr<programimage::ProgramSurfaceSink> sink, int fps)
{
    std::lock_guard lock(m_surfaceMutex);
    std::erase_if(m_surfaceRequests, [&](const SurfaceTapRequest &r) { return r.sink == sink; });
    m_surfaceRequests.push_back(SurfaceTapRequest{std::move(sink), fps});
    ++m_surfaceGeneration;
}

void CompositorScene::removeSurfaceTap(const std::shared_ptr<programimage::ProgramSurfaceSink> &sink)
{
    std::lock_guard lock(m_surfaceMutex);
    if (std::erase_if(m_surfaceRequests, [&](const SurfaceTapRequest &r) { return r.sink == sink; }) > 0)
        ++m_surfaceGeneration;
}

void CompositorScene::setSurfaceFillerFactoryForTest(std::function<std::unique_ptr<SurfaceFiller>()> make)
{
    std::lock_guard lock(m_surfaceMutex);
    m_makeFiller = std::move(make);
}

std::vector<qint64> CompositorScene::debugSurfaceTapPeriods()
{
    std::vector<qint64> periods;
    if (!m_pump)
        return periods;
    QMetaObject::invokeMethod(
        m_pump,
        [&] {
            for (const auto &entry : m_surfaceTaps)
                periods.push_back(entry->periodNs);
        },
        Qt::BlockingQueuedConnection);
    return periods;
}

void CompositorScene::syncTaps(qint64 steadyNowNs)
{
    QRhiTexture *texture = m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture;
    m_taps->sync(rhi(), texture ? texture->pixelSize() : QSize(),
                m_reuploadKeepWarm.load(std::memory_order_relaxed), steadyNowNs);
}

void CompositorScene::kickDueTaps(qint64 frameNs, qint64 steadyNowNs)
{
    if (m_targetSlots.empty())
        return;
    QRhiTexture *slotTexture = m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture;
    if (!slotTexture)
        return;
    QRhi *current = rhi();
    QRhiCommandBuffer *cb = frameCommandBuffer(m_offscreenWindow);
    if (!current || !cb)
        return;
    for (FrameTapGroup *group : m_taps->dueGroups(steadyNowNs)) {
        QRhiTexture *texture = slotTexture;
        QSize size = slotTexture->pixelSize();
        PixelFormat format = PixelFormat::Rgba;
        // No GPU work for a frame that cannot be read back: the kick below
        // then fails and counts the skip.
        if (group->lane->canKick() && !packForGroup(*group, slotTexture, &texture, &size, &format))
            continue;
        const bool bottomRowFirst = format == PixelFormat::Rgba && current->isYUpInFramebuffer();
        if (!group->lane->kick(current, cb, texture, size, format, frameNs, bottomRowFirst))
            continue;
        if (group->periodNs >= 1)
            group->nextDueNs = FrameTapGroups::advancedDueNs(group->periodNs, group->nextDueNs, steadyNowNs);
    }
}

bool CompositorScene::packForGroup(FrameTapGroup &group, QRhiTexture *source, QRhiTexture **texture,
                                   QSize *size, PixelFormat *format)
{
    QRhiCommandBuffer *cb = frameCommandBuffer(m_offscreenWindow);
    const QSize groupSize(group.key.width, group.key.height);
    switch (group.key.format) {
    case PixelFormat::Planar420A:
    case PixelFormat::Planar420B:
        if (!ensurePlanarPass(group) || !group.planar.packed() || !group.planar.encode(cb, source))
            return false;
        *texture = group.planar.packed();
        *size = groupSize;
        *format = group.key.format;
        return true;
    case PixelFormat::Uyvy:
        if (!ensureUyvyPass(group) || !group.uyvy.target() || !group.uyvy.encode(cb, source))
            return false;
        *texture = group.uyvy.target();
        *size = groupSize;
        *format = PixelFormat::Uyvy;
        return true;
    case PixelFormat::Rgba:
        // Half the bytes when every sink takes UYVY; never for the
        // re-upload copy, which views show as RGBA.
        if (group.key.width > 0 && group.key.width % 2 == 0 && group.key.height > 0 &&
            !m_reuploadKeepWarm.load(std::memory_order_relaxed) && group.fanout.acceptsFormat(PixelFormat::Uyvy) &&
            ensureUyvyPass(group) && group.uyvy.encode(cb, source)) {
            *texture = group.uyvy.target();
            *size = groupSize;
            *format = PixelFormat::Uyvy;
        }
        return true;
    }
    return false;
}

bool CompositorScene::ensureUyvyPass(FrameTapGroup &group)
{
    if (group.refused && group.refusedEpoch == m_deviceEpoch)
        return false;
    const QSize size(group.key.width, group.key.height);
    if (group.uyvy.target() && group.uyvy.size() == size)
        return true;
    if (!m_debugFailPasses.load(std::memory_order_relaxed) && group.uyvy.build(rhi(), size))
        return true;
    group.uyvy.release();
    refusePass(group, "uyvy");
    return false;
}

bool CompositorScene::ensurePlanarPass(FrameTapGroup &group)
{
    if (group.refused && group.refusedEpoch == m_deviceEpoch)
        return false;
    const QSize size(group.key.width, group.key.height);
    if (group.planar.packed() && group.planar.size() == size && group.planar.format() == group.key.format)
        return true;
    if (!m_debugFailPasses.load(std::memory_order_relaxed) && group.planar.build(rhi(), size, group.key.format))
        return true;
    group.planar.release();
    refusePass(group, "planar");
    return false;
}

void CompositorScene::refusePass(FrameTapGroup &group, const char *what)
{
    group.refused = true;
    group.refusedEpoch = m_deviceEpoch;
    qCWarning(lcAvCompositor).noquote() << QStringLiteral("%1 pass refused QSize(%2, %3); no frames until the tap is set again")
                                               .arg(QLatin1String(what))
                                               .arg(group.key.width)
                                               .arg(group.key.height);
}

void CompositorScene::deliverGroupFrame(FrameTapGroup &group, programimage::ProgramFrame frame)
{
    if (group.followsCanvas.load(std::memory_order_relaxed) && frame.format == PixelFormat::Rgba &&
        m_reuploadKeepWarm.load(std::memory_order_relaxed)) {
        // Without sinks the frame goes nowhere else: the views take it as it is.
        const bool alone = group.fanout.sinkCount() == 0;
        auto kept = std::make_shared<const programimage::ProgramFrame>(alone ? std::move(frame) : frame.copy());
        {
            QMutexLocker lock(&m_reuploadMutex);
            m_reuploadFrame = std::move(kept);
        }
        if (alone)
            return;
    }
    const std::int64_t stamp = frame.stampNs;
    group.fanout.push(std::move(frame), stamp);
}

void CompositorScene::releaseTapPasses()
{
    m_taps->releasePasses();
}

// Also called from the GUI thread at shutdown while a frame may still run:
// only the lanes' retire flags change.
void CompositorScene::retireTaps()
{
    m_taps->retireAll();
}

void CompositorScene::stopTaps()
{
    m_taps->stopAll();
}

void CompositorScene::syncSurfaceTaps(qint64 steadyNowNs)
{
    std::vector<SurfaceTapRequest> requests;
    std::function<std::unique_ptr<SurfaceFiller>()> makeFiller;
    {
        std::lock_guard lock(m_surfaceMutex);
        if (m_surfaceGeneration == m_surfaceSyncedGeneration)
            return;
        m_surfaceSyncedGeneration = m_surfaceGeneration;
        requests = m_surfaceRequests;
        makeFiller = m_makeFiller;
    }
    bool membershipChanged = false;
    for (auto it = m_surfaceTaps.begin(); it != m_surfaceTaps.end();) {
        const bool wanted = std::any_of(requests.begin(), requests.end(),
                                        [&](const SurfaceTapRequest &r) { return r.sink == (*it)->sink; });
        if (wanted) {
            ++it;
            continue;
        }
        (*it)->filler->release();
        m_readerFences.forget((*it)->filler.get());
        it = m_surfaceTaps.erase(it);
        membershipChanged = true;
    }
    std::vector<SurfaceTapEntry *> changed;
    for (const SurfaceTapRequest &request : requests) {
        const auto known = std::find_if(m_surfaceTaps.begin(), m_surfaceTaps.end(),
                                        [&](const auto &entry) { return entry->sink == request.sink; });
        if (known != m_surfaceTaps.end()) {
            if ((*known)->fps != request.fps) {
                (*known)->fps = request.fps;
                changed.push_back(known->get());
            }
            continue;
        }
        auto entry = std::make_unique<SurfaceTapEntry>();
        entry->sink = request.sink;
        entry->fps = request.fps;
        entry->filler = makeFiller ? makeFiller() : SurfaceFiller::createForPlatform();
        m_surfaceTaps.push_back(std::move(entry));
        membershipChanged = true;
    }
    m_surfaceTapCount.store(static_cast<int>(m_surfaceTaps.size()), std::memory_order_relaxed);
    const int count = static_cast<int>(m_surfaceTaps.size());
    for (int i = 0; i < count; ++i) {
        SurfaceTapEntry &entry = *m_surfaceTaps[static_cast<std::size_t>(i)];
        if (!membershipChanged && std::find(changed.begin(), changed.end(), &entry) == changed.end())
            continue;
        entry.periodNs = FrameTapGroups::periodFor(entry.fps);
        entry.nextDueNs = FrameTapGroups::staggeredDueNs(steadyNowNs, entry.periodNs, i, count);
    }
}

void CompositorScene::beginSurfaceFill(qint64 frameNs, qint64 steadyNowNs)
{
    if (m_surfaceTaps.empty())
        return;
    for (auto &entry : m_surfaceTaps) {
        if (entry->pending) {
            entry->pending->sink->returnSurface(entry->pending->surface);
            entry->pending.reset();
        }
    }
    if (m_targetSlots.empty())
        return;
    QRhiTexture *slotTexture = m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture;
    if (!slotTexture)
        return;
    QRhi *current = rhi();
    QRhiCommandBuffer *cb = frameCommandBuffer(m_offscreenWindow);
    for (auto &entry : m_surfaceTaps) {
        if (!entry->sink || !entry->filler || !entry->sink->wantsSurface())
            continue;
        if (!FrameTapGroups::isDue(entry->periodNs, entry->nextDueNs, steadyNowNs))
            continue;
        programimage::ProgramSurface surface{};
        if (!entry->sink->lendSurface(surface))
            continue;
        SurfaceFiller::Fill fill;
        fill.surface = surface;
        fill.onFilled = [this, sink = entry->sink, frameNs](const programimage::ProgramSurface &filled) {
            sink->submitSurface(filled, frameNs);
            m_surfaceSubmitCount.fetch_add(1, std::memory_order_relaxed);
        };
        const bool begun = entry->filler->begin(current, cb, slotTexture, fill);
        if (entry->periodNs >= 1)
            entry->nextDueNs = FrameTapGroups::advancedDueNs(entry->periodNs, entry->nextDueNs, steadyNowNs);
        if (begun) {
            entry->pending = PendingFill{fill.surface, fill.onFilled, entry->sink};
            continue;
        }
        entry->sink->returnSurface(surface);
        if (!entry->warnedUnavailable) {
            entry->warnedUnavailable = true;
            qCWarning(lcAvCompositor) << "surface lending unavailable on this platform/surface";
        }
    }
}

void CompositorScene::finishSurfaceFill()
{
    QRhiTexture *slotTexture =
        m_targetSlots.empty() ? nullptr : m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture;
    for (auto &entry : m_surfaceTaps) {
        if (!entry->pending)
            continue;
        const SurfaceFiller::Fill fill{entry->pending->surface, entry->pending->onFilled};
        if (entry->filler->finish(rhi(), slotTexture, fill)) {
            const SurfaceFiller::SlotRead read = entry->filler->lastSlotRead();
            if (read.fence)
                m_readerFences.note(entry->filler.get(), m_currentSlot, read.fence, read.value);
        } else {
            entry->pending->sink->returnSurface(entry->pending->surface);
        }
        entry->pending.reset();
    }
}

void CompositorScene::releaseSurfaceFillers()
{
    for (auto &entry : m_surfaceTaps) {
        entry->filler->release();
        m_readerFences.forget(entry->filler.get());
    }
}

void CompositorScene::retireTapsOnDeviceLoss()
{
    m_taps->invalidateInFlight();
    {
        std::lock_guard lock(m_surfaceMutex);
        m_surfaceRequests.clear();
        ++m_surfaceGeneration;
    }
    for (auto &entry : m_surfaceTaps) {
        entry->sink->tapRetired();
        entry->filler->release();
        m_readerFences.forget(entry->filler.get());
    }
    m_surfaceTaps.clear();
    m_surfaceTapCount.store(0, std::memory_order_relaxed);
}

} // namespace video::detail
