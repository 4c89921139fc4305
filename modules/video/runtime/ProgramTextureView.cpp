#include "modules/video/runtime/ProgramTextureView.h"

#include "engine/clk/ClockService.h"
#include "engine/programimage/ProgramFrame.h"
#include "modules/video/runtime/CanvasRenderer.h"

#include <QImage>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGRendererInterface>
#include <QtGui/private/qrhi_p.h>
#include <QtQuick/private/qsgplaintexture_p.h>

#include <algorithm>
#include <cmath>

namespace {

// Native textures retained by views, process-wide.
std::atomic<int> gNativeRetains{0};

quint64 packSize(const QSize &size)
{
    return (quint64(quint32(size.width())) << 32) | quint64(quint32(size.height()));
}

QSize unpackSize(quint64 packed)
{
    return QSize(qint32(quint32(packed >> 32)), qint32(quint32(packed & 0xffffffffU)));
}

} // namespace

QRhi *ProgramTextureView::rhiOf(QQuickWindow *window)
{
    QSGRendererInterface *ri = window ? window->rendererInterface() : nullptr;
    return ri ? static_cast<QRhi *>(ri->getResource(window, QSGRendererInterface::RhiResource)) : nullptr;
}

class ProgramTextureView::PresenterNode : public QSGNode
{
public:
    explicit PresenterNode(ProgramTextureView *view) : m_view(view) { setFlag(UsePreprocess); }
    ~PresenterNode() override { m_guard.reset(); }

    void preprocess() override
    {
        const std::shared_ptr<FrameGuard> guard = m_guard;
        if (!guard)
            return;
        std::lock_guard lock(guard->mutex);
        if (guard->alive)
            m_view->presentFrame(this);
    }

    QSGSimpleTextureNode *m_textureNode = nullptr;
    ProgramTextureView *m_view;
    std::shared_ptr<FrameGuard> m_guard;
};

ProgramTextureView::ProgramTextureView(CanvasCompositor *compositor, QQuickItem *parent)
    : QQuickItem(parent), m_compositor(compositor)
{
    setFlag(ItemHasContents, true);
    m_windowChangedConnection =
        connect(this, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) { onWindowChanged(window); });
}

ProgramTextureView::~ProgramTextureView()
{
    disconnect(m_windowChangedConnection);
    disconnect(m_invalidatedConnection);
    retireFrameGuard();
    handOffGraphicsResources();
    delete m_fallbackTexture;
}

void ProgramTextureView::setFitMode(programimage::OutputFit fit)
{
    m_fitMode.store(static_cast<int>(fit), std::memory_order_relaxed);
}

void ProgramTextureView::setContentSize(const QSize &size)
{
    m_contentSize.store(packSize(size), std::memory_order_relaxed);
}

void ProgramTextureView::setClockService(const clk::ClockService *clock)
{
    m_clockService.store(clock, std::memory_order_release);
}

void ProgramTextureView::setPresentationOffsetNs(qint64 offsetNs)
{
    m_presentationOffsetNs.store(offsetNs, std::memory_order_relaxed);
}

void ProgramTextureView::setProviderOnly(bool providerOnly)
{
    m_providerOnly.store(providerOnly, std::memory_order_relaxed);
    update();
}

programimage::OutputFit ProgramTextureView::fitMode() const
{
    return static_cast<programimage::OutputFit>(m_fitMode.load(std::memory_order_relaxed));
}

QSize ProgramTextureView::contentSize() const
{
    return unpackSize(m_contentSize.load(std::memory_order_relaxed));
}

QSGTextureProvider *ProgramTextureView::textureProvider() const
{
    if (QQuickItem::isTextureProvider())
        return QQuickItem::textureProvider();
    Provider *provider = m_provider.load(std::memory_order_acquire);
    if (!provider) {
        provider = new Provider;
        m_provider.store(provider, std::memory_order_release);
    }
    return provider;
}

ProgramTextureView::Stats ProgramTextureView::stats() const
{
    return Stats{m_ticks.load(), m_repeats.load(), m_drops.load()};
}

qint64 ProgramTextureView::selectionTime() const
{
    const clk::ClockService *clock = m_clockService.load(std::memory_order_acquire);
    if (!clock)
        return std::numeric_limits<qint64>::max();
    return clock->mediaNowContinuousNs() + m_presentationOffsetNs.load(std::memory_order_relaxed);
}

std::optional<ProgramTextureView::Placement> ProgramTextureView::fitPlacement(programimage::OutputFit fit,
                                                                              QSizeF content, double itemW,
                                                                              double itemH, double ratio)
{
    double cw = content.width();
    double ch = content.height();
    if (!(cw >= 1 && ch > 0)) {
        cw = itemW;
        ch = itemH;
    }
    const double r = ratio > 0 ? ratio : 1.0;
    const double pw = itemW * r;
    const double ph = r * itemH;
    if (cw <= 0 || ch <= 0 || pw <= 0 || ph <= 0)
        return std::nullopt;
    const double sx = pw / cw;
    const double sy = ph / ch;
    double s = std::max(sx, sy);
    if (fit == programimage::OutputFit::Native)
        s = 1.0;
    else if (fit == programimage::OutputFit::Fit)
        s = std::min(sx, sy);
    const double dw = std::min(pw, cw * s);
    const double dh = std::min(ph, ch * s);
    const QRectF target((pw - dw) * 0.5 / r, (ph - dh) * 0.5 / r, dw / r, dh / r);
    if (std::min(target.width(), target.height()) <= 0)
        return std::nullopt;
    const double sw = dw / s;
    const double sh = dh / s;
    return Placement{target, QRectF((cw - sw) * 0.5, (ch - sh) * 0.5, sw, sh), QSize(-1, -1)};
}

std::optional<ProgramTextureView::Placement> ProgramTextureView::lastPlacementForTest() const
{
    std::lock_guard lock(m_placementMutex);
    return m_lastPlacement;
}

void ProgramTextureView::releaseNativeRetain(quint64)
{
    // Slot textures of this platform are not reference counted; the count
    // mirrors the retains so that their balance can be checked.
    gNativeRetains.fetch_sub(1, std::memory_order_relaxed);
}

int ProgramTextureView::outstandingNativeRetainsForTest()
{
    return gNativeRetains.load();
}

void ProgramTextureView::retireStandInNativeTextureForTest()
{
    QMutexLocker lock(&m_resourceMutex);
    gNativeRetains.fetch_add(1, std::memory_order_relaxed);
    m_retiredNative.append(RetiredNative{quint64(0x51a7d), m_frameCounter.load()});
}

void ProgramTextureView::releaseRetiredNative(quint64 frames)
{
    QMutexLocker lock(&m_resourceMutex);
    releaseRetiredNativeLocked(frames);
}

void ProgramTextureView::releaseRetiredNativeLocked(quint64 frames)
{
    for (auto it = m_retiredNative.begin(); it != m_retiredNative.end();) {
        if (it->retiredAtFrame + frames <= m_frameCounter.load()) {
            releaseNativeRetain(it->object);
            it = m_retiredNative.erase(it);
        } else {
            ++it;
        }
    }
}

void ProgramTextureView::presentFrame(PresenterNode *node)
{
    if (m_window)
        m_window->update();
    ++m_frameCounter;
    QRhi *rhi = rhiOf(m_window);
    if (rhi) {
        QMutexLocker lock(&m_resourceMutex);
        if (!m_retiredNative.isEmpty())
            releaseRetiredNativeLocked(quint64(rhi->resourceLimit(QRhi::FramesInFlight)));
    }
    if (!m_compositor)
        return;
    const CanvasRenderer *renderer = m_compositor->canvasRendererItem();
    const QSGTexture::Filtering filtering =
        renderer && renderer->pixelExact() ? QSGTexture::Nearest : QSGTexture::Linear;

    const CanvasCompositor::TextureSelection selection = m_compositor->selectTexture(selectionTime(), m_lastStampNs);
    m_ticks.fetch_add(1, std::memory_order_relaxed);
    if (selection.skipped > 0)
        m_drops.fetch_add(quint64(selection.skipped), std::memory_order_relaxed);
    if (!selection.valid) {
        m_repeats.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (selection.stampNs == m_lastStampNs)
        m_repeats.fetch_add(1, std::memory_order_relaxed);
    m_lastStampNs = selection.stampNs;
    if (QSGTexture *imported = tryImportNativeTexture(selection.native, selection.slot, selection.size)) {
        if (showTexture(node, imported, filtering))
            m_nativeShown = true;
        return;
    }
    if (m_nativeShown && m_compositor->currentTexture().object == 0)
        return;
    showCpuFrame(node, filtering);
}

QSGTexture *ProgramTextureView::tryImportNativeTexture(const CanvasCompositor::NativeTexture &native, int slot,
                                                       const QSize &size)
{
    QRhi *rhi = rhiOf(m_window);
    // Slot textures are only shared across graphics devices on Metal.
    if (!rhi || rhi->backend() != QRhi::Metal || native.object == 0)
        return nullptr;
    QMutexLocker lock(&m_resourceMutex);
    const auto known = m_imports.constFind(slot);
    if (known != m_imports.constEnd()) {
        if (known->native.object == native.object)
            return known->texture;
        releaseImports();
    }
    const QSize pixelSize(size.width() < 1 || size.height() < 1 ? QSize(1, 1) : size);
    QRhiTexture *texture = rhi->newTexture(QRhiTexture::RGBA8, pixelSize, 1, {});
    if (!texture->createFrom(QRhiTexture::NativeTexture{native.object, native.layout})) {
        delete texture;
        return nullptr;
    }
    // The hosting window's wrapper, owning the imported texture object.
    auto *wrapper = new QSGPlainTexture;
    wrapper->setTexture(texture);
    wrapper->setOwnsTexture(true);
    wrapper->setTextureSize(pixelSize);
    wrapper->setHasAlphaChannel(false);
    gNativeRetains.fetch_add(1, std::memory_order_relaxed);
    ImportedSlot &entry = m_imports[slot];
    delete entry.texture;
    entry = ImportedSlot{wrapper, native};
    return wrapper;
}

void ProgramTextureView::releaseImports()
{
    for (const ImportedSlot &slot : std::as_const(m_imports)) {
        m_retiredNative.append(RetiredNative{slot.native.object, m_frameCounter.load()});
        delete slot.texture;
    }
    m_imports.clear();
}

void ProgramTextureView::showCpuFrame(PresenterNode *node, QSGTexture::Filtering filtering)
{
    const std::shared_ptr<const programimage::ProgramFrame> frame = m_compositor->currentFrameForReupload();
    if (!frame || !frame->pixels || frame->format != programimage::PixelFormat::Rgba ||
        frame->byteCount != quint64(frame->width) * quint64(frame->height) * 4U)
        return;
    if (!m_fallbackTexture || quint64(frame->stampNs) != m_fallbackStampNs) {
        if (!m_window)
            return;
        // The image shares the frame's bytes and keeps the frame alive. The
        // canvas is drawn premultiplied; so declared, it is uploaded as is.
        auto *keep = new std::shared_ptr<const programimage::ProgramFrame>(frame);
        const QImage image(
            frame->pixels.get(), frame->width, frame->height, qsizetype(frame->width) * 4,
            QImage::Format_RGBA8888_Premultiplied,
            [](void *info) { delete static_cast<std::shared_ptr<const programimage::ProgramFrame> *>(info); }, keep);
        QSGTexture *texture = m_window->createTextureFromImage(image);
        if (!texture)
            return;
        delete m_fallbackTexture;
        m_fallbackTexture = texture;
        m_fallbackStampNs = quint64(frame->stampNs);
    }
    showTexture(node, m_fallbackTexture, filtering);
}

bool ProgramTextureView::showTexture(PresenterNode *node, QSGTexture *texture, QSGTexture::Filtering filtering)
{
    if (Provider *provider = m_provider.load(std::memory_order_acquire)) {
        texture->setFiltering(filtering);
        provider->store(texture);
        emit provider->textureChanged();
    }
    if (m_providerOnly.load(std::memory_order_relaxed))
        return true;
    QSGSimpleTextureNode *textureNode = ensureTextureNode(node);
    textureNode->setTexture(texture);
    textureNode->setFiltering(filtering);
    texture->setFiltering(filtering);
    if (!applyFitPlacement(textureNode))
        return false;
    textureNode->markDirty(QSGNode::DirtyMaterial);
    return true;
}

QSGSimpleTextureNode *ProgramTextureView::ensureTextureNode(PresenterNode *node)
{
    if (!node->m_textureNode) {
        node->m_textureNode = new QSGSimpleTextureNode;
        node->m_textureNode->setOwnsTexture(false);
        node->appendChildNode(node->m_textureNode);
    }
    return node->m_textureNode;
}

bool ProgramTextureView::applyFitPlacement(QSGSimpleTextureNode *textureNode)
{
    std::optional<Placement> placement =
        fitPlacement(fitMode(), QSizeF(contentSize()), m_itemWidth, m_itemHeight, m_devicePixelRatio);
    if (!placement)
        return false;
    textureNode->setRect(placement->target);
    textureNode->setSourceRect(placement->source);
    placement->textureSize = textureNode->texture() ? textureNode->texture()->textureSize() : QSize(-1, -1);
    std::lock_guard lock(m_placementMutex);
    m_lastPlacement = placement;
    return true;
}

QSGNode *ProgramTextureView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    m_window = window();
    const QRectF bounds = boundingRect();
    m_itemWidth = bounds.width();
    m_itemHeight = bounds.height();
    m_devicePixelRatio = m_window ? m_window->effectiveDevicePixelRatio() : 1.0;
    {
        std::unique_lock lock(m_guard->mutex);
        if (!m_guard->alive) {
            lock.unlock();
            m_guard = std::make_shared<FrameGuard>();
        }
    }
    auto *node = static_cast<PresenterNode *>(old);
    if (!node)
        node = new PresenterNode(this);
    node->m_guard = m_guard;
    if (m_providerOnly.load(std::memory_order_relaxed) && node->m_textureNode) {
        node->removeChildNode(node->m_textureNode);
        delete node->m_textureNode;
        node->m_textureNode = nullptr;
    }
    return node;
}

void ProgramTextureView::releaseResources()
{
    retireFrameGuard();
    handOffGraphicsResources();
    QQuickItem::releaseResources();
}

void ProgramTextureView::retireFrameGuard()
{
    std::lock_guard lock(m_guard->mutex);
    m_guard->alive = false;
}

void ProgramTextureView::onWindowChanged(QQuickWindow *window)
{
    retireFrameGuard();
    disconnect(m_invalidatedConnection);
    if (!window)
        return;
    m_invalidatedConnection = connect(
        window, &QQuickWindow::sceneGraphInvalidated, this,
        [this, window] { destroyTakenResources(takeGraphicsResources(), rhiOf(window)); }, Qt::DirectConnection);
}
