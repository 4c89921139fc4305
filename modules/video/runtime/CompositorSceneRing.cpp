// The ring of render-target slots and the ring of published slot textures.
#include "modules/video/runtime/CompositorScene.h"

#include "modules/video/runtime/VideoGpuLogging.h"

#include "engine/programimage/ProgramFrame.h"

#include <QMutexLocker>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QtGui/private/qrhi_p.h>

namespace video::detail {

bool CompositorScene::rebuildRenderTarget(QRhi *rhi, const QSize &size)
{
    auto *depthStencil = rhi->newRenderBuffer(QRhiRenderBuffer::DepthStencil, size, 1, {});
    if (!depthStencil->create()) {
        setError(QStringLiteral("depth-stencil buffer create failed"));
        delete depthStencil;
        return false;
    }
    const int n = m_requestedDepth.load(std::memory_order_relaxed);
    std::vector<TargetSlot> built(static_cast<std::size_t>(n));
    for (TargetSlot &slot : built) {
        if (!buildSlot(rhi, size, slot, depthStencil)) {
            releaseHalfBuiltSlots(built);
            delete depthStencil;
            return false;
        }
    }
    releaseTargets();
    m_depthStencil = depthStencil;
    {
        QMutexLocker lock(&m_ringMutex);
        m_targetSlots = std::move(built);
    }
    setWindowTarget(0);
    releaseTapPasses();
    clearErrors();
    m_canvasSize = size;
    return true;
}

bool CompositorScene::buildSlot(QRhi *rhi, const QSize &size, TargetSlot &slot, QRhiRenderBuffer *depthStencil)
{
    delete slot.texture;
    slot.texture = rhi->newTexture(QRhiTexture::RGBA8, size, 1,
                                   QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource);
    if (m_debugFailRebuilds.load()) {
        setError(QStringLiteral("debug: forced slot allocation failure"));
        return false;
    }
    if (!slot.texture->create()) {
        setError(QStringLiteral("offscreen QRhiTexture create failed"));
        return false;
    }
    QRhiTextureRenderTargetDescription description{QRhiColorAttachment(slot.texture)};
    description.setDepthStencilBuffer(depthStencil);
    slot.renderTarget = rhi->newTextureRenderTarget(description);
    slot.renderPass = slot.renderTarget->newCompatibleRenderPassDescriptor();
    slot.renderTarget->setRenderPassDescriptor(slot.renderPass);
    if (!slot.renderTarget->create()) {
        setError(QStringLiteral("offscreen render target create failed"));
        return false;
    }
    return true;
}

void CompositorScene::releaseHalfBuiltSlots(std::vector<TargetSlot> &built)
{
    for (TargetSlot &slot : built) {
        delete slot.renderTarget;
        delete slot.renderPass;
        delete slot.texture;
    }
    built.clear();
}

void CompositorScene::releaseTargets()
{
    {
        QMutexLocker lock(&m_ringMutex);
        m_published.clear();
    }
    for (TargetSlot &slot : m_targetSlots) {
        delete slot.renderTarget;
        delete slot.renderPass;
    }
    delete m_depthStencil;
    m_depthStencil = nullptr;
    for (TargetSlot &slot : m_targetSlots)
        delete slot.texture;
    {
        QMutexLocker lock(&m_ringMutex);
        m_targetSlots.clear();
        m_currentSlot = 0;
    }
    releaseTapPasses();
    releaseSurfaceFillers();
}

void CompositorScene::setWindowTarget(int slot)
{
    if (m_offscreenWindow && slot < static_cast<int>(m_targetSlots.size()))
        m_offscreenWindow->setRenderTarget(
            QQuickRenderTarget::fromRhiRenderTarget(m_targetSlots[static_cast<std::size_t>(slot)].renderTarget));
}

void CompositorScene::setRequestedDepth(int depth)
{
    m_requestedDepth.store(std::clamp(depth, 1, kMaxRingDepth), std::memory_order_relaxed);
    m_refusedDepth.store(0, std::memory_order_relaxed);
}

void CompositorScene::applyPendingRingDepth()
{
    const int requested = m_requestedDepth.load(std::memory_order_relaxed);
    const int held = static_cast<int>(m_targetSlots.size());
    if (requested == held)
        return;
    if (requested == m_refusedDepth.load(std::memory_order_relaxed)) {
        if (held < requested && (!m_refusalWarnTimer.isValid() || m_refusalWarnTimer.elapsed() >= 30'000)) {
            m_refusalWarnTimer.restart();
            warnAboutTheRefusedReaderClamp(requested);
        }
        return;
    }
    QRhi *current = rhi();
    if (current && rebuildRenderTarget(current, m_canvasSize)) {
        const int built = static_cast<int>(m_targetSlots.size());
        if (!m_clampWarned && m_requestedDepth.load(std::memory_order_relaxed) < built)
            warnAboutTheReaderClampOnce(built);
        return;
    }
    if (latchDeviceLoss() || held == 0)
        return;
    m_refusedDepth.store(requested, std::memory_order_relaxed);
    // Lowered before the refusal is told, so a reader of the refusal reads
    // the depth actually held.
    m_requestedDepth.store(held, std::memory_order_relaxed);
    const QString message =
        QStringLiteral("%1 (%2 frames refused; still holding %3)").arg(lastError()).arg(requested).arg(held);
    {
        QMutexLocker lock(&m_errorMutex);
        m_lastError = message;
        m_ringRebuildError = message;
    }
    qCWarning(lcAvCompositor) << "canvas" << m_id << "could not grow its texture ring to" << requested
                              << "frames; still holding" << held << "--" << message;
    m_refusalWarnTimer.start();
}

void CompositorScene::warnAboutTheReaderClampOnce(int heldSlots)
{
    m_clampWarned = true;
    qCWarning(lcAvCompositor).noquote()
        << "canvas" << QStringLiteral("\"%1\"").arg(m_id) << "holds" << heldSlots
        << "texture built rather than the" << m_requestedDepth.load(std::memory_order_relaxed)
        << "asked for: a presenting window copies a slot the render would otherwise re-enter";
}

void CompositorScene::warnAboutTheRefusedReaderClamp(int requestedDepth)
{
    qCWarning(lcAvCompositor) << "canvas" << m_id << "still holds only" << static_cast<int>(m_targetSlots.size())
                              << "texture built; a" << "presenting window needs" << requestedDepth
                              << "-- it copies a slot this render will re-enter. Last refusal:"
                              << ringRebuildError();
}

void CompositorScene::enterNextSlot()
{
    const int old = m_currentSlot;
    const int next = (old + 1) % static_cast<int>(m_targetSlots.size());
    {
        QMutexLocker lock(&m_ringMutex);
        m_currentSlot = next;
        if (next != old)
            m_published.removeIf([next](const PublishedTexture &entry) { return entry.slot == next; });
    }
    if (next != old)
        setWindowTarget(next);
}

void CompositorScene::publishTexture(qint64 frameNs)
{
    if (m_targetSlots.empty())
        return;
    QRhiTexture *texture = m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture;
    if (!texture)
        return;
    const QRhiTexture::NativeTexture native = texture->nativeTexture();
    QRhi *current = rhi();
    PublishedTexture entry{NativeTexture{native.object, native.layout}, frameNs, m_currentSlot,
                           texture->pixelSize(), current && current->backend() == QRhi::Metal};
    QMutexLocker lock(&m_ringMutex);
    m_published.setDepth(std::clamp(static_cast<int>(m_targetSlots.size()), 1, kMaxRingDepth));
    m_published.push(entry, frameNs);
}

CompositorScene::TextureSelection CompositorScene::selectPublished(qint64 displayNs, qint64 lastStampNs) const
{
    TextureSelection selection;
    QMutexLocker lock(&m_ringMutex);
    const auto chosen = m_published.selectFor(displayNs, lastStampNs);
    if (chosen.stampNs == sink::StampedRing<PublishedTexture>::kNoStamp || chosen.frame.native.object == 0)
        return selection;
    selection.native = chosen.frame.native;
    if (chosen.frame.metal)
        selection.reference = NativeTextureReference::retain(chosen.frame.native.object);
    selection.stampNs = chosen.stampNs;
    selection.slot = chosen.frame.slot;
    selection.size = chosen.frame.size;
    selection.skipped = chosen.skipped;
    selection.valid = true;
    return selection;
}

bool CompositorScene::publishForTest(const PublishedTexture &entry, qint64 stampNs)
{
    QMutexLocker lock(&m_ringMutex);
    m_published.setDepth(std::clamp(static_cast<int>(m_targetSlots.size()), 1, kMaxRingDepth));
    return m_published.push(entry, stampNs);
}

std::shared_ptr<const programimage::ProgramFrame> CompositorScene::currentFrameForReupload()
{
    m_reuploadKeepWarm.store(true, std::memory_order_relaxed);
    QMutexLocker lock(&m_reuploadMutex);
    return m_reuploadFrame;
}

CompositorScene::NativeTexture CompositorScene::currentTexture() const
{
    QMutexLocker lock(&m_ringMutex);
    NativeTexture newest;
    m_published.forEach([&](const PublishedTexture &entry, qint64) { newest = entry.native; });
    return newest;
}

CompositorScene::RingSnapshot CompositorScene::ringSnapshot() const
{
    QMutexLocker lock(&m_ringMutex);
    RingSnapshot snapshot;
    snapshot.currentSlot = m_currentSlot;
    m_published.forEach([&](const PublishedTexture &entry, qint64 stamp) {
        snapshot.publishedSlots.append(entry.slot);
        snapshot.publishedStamps.append(stamp);
    });
    return snapshot;
}

QSize CompositorScene::slotTextureSize() const
{
    QMutexLocker lock(&m_ringMutex);
    return m_targetSlots.empty() || !m_targetSlots.front().texture ? QSize() : m_targetSlots.front().texture->pixelSize();
}

int CompositorScene::slotCount() const
{
    QMutexLocker lock(&m_ringMutex);
    return static_cast<int>(m_targetSlots.size());
}

} // namespace video::detail
