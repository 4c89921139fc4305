#include "modules/video/runtime/CompositorScene.h"

#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/FrameTapGroups.h"
#include "modules/video/runtime/GpuLoad.h"
#include "modules/video/runtime/GraphicsSetup.h"
#include "modules/video/runtime/RenderPump.h"
#include "modules/video/runtime/VideoGpuLogging.h"
#include "platform/GpuFrameTimer.h"

#include <QJSEngine>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qrhigles2_p.h>

namespace video::detail {

bool isNotOnTheSharedDevice(void *device, void *sharedDevice)
{
    return sharedDevice != nullptr && sharedDevice != device;
}

CompositorScene::CompositorScene(QString id, OverlayFactory overlayComponent, QVariantMap properties)
    : m_id(std::move(id))
    , m_overlayComponent(std::move(overlayComponent))
    , m_declaredProperties(std::move(properties))
{
    m_gpuLoadSource = video::GpuLoad::meter().addSource(("canvas " + m_id).toStdString());
}

CompositorScene::~CompositorScene()
{
    video::GpuLoad::meter().removeSource(m_gpuLoadSource);
    delete m_pump;
}

template <typename Fn>
void CompositorScene::onRenderThread(Fn fn)
{
    if (QThread::currentThread() == m_renderThread)
        fn();
    else
        QMetaObject::invokeMethod(m_pump, std::move(fn), Qt::BlockingQueuedConnection);
}

void CompositorScene::attachRenderThread(QThread *thread)
{
    m_renderThread = thread;
    delete m_pump;
    m_pump = new RenderPump;
    m_pump->moveToThread(thread);
}

QRhi *CompositorScene::rhi() const
{
    if (m_ownedRhi)
        return m_ownedRhi;
    if (!m_offscreenWindow)
        return nullptr;
    QSGRendererInterface *renderer = m_offscreenWindow->rendererInterface();
    if (!renderer)
        return nullptr;
    return static_cast<QRhi *>(renderer->getResource(m_offscreenWindow, QSGRendererInterface::RhiResource));
}

void CompositorScene::setError(const QString &text)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = text;
}

void CompositorScene::clearErrors()
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError.clear();
    m_ringRebuildError.clear();
}

QString CompositorScene::lastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

QString CompositorScene::ringRebuildError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_ringRebuildError;
}

gpu::NativeDevice CompositorScene::nativeDevice() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_nativeDevice;
}

void CompositorScene::initialize()
{
    m_clock.start();
    m_renderControl = new QQuickRenderControl;
    m_offscreenWindow = new QQuickWindow(m_renderControl);
    video::applySelectedGpuAdapter(m_offscreenWindow);
    m_offscreenWindow->setColor(Qt::black);
    m_offscreenWindow->setGeometry(0, 0, 1920, 1080);
    m_renderControl->prepareThread(m_renderThread);

    if (QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL) {
        m_fallbackSurface = QRhiGles2InitParams::newFallbackSurface(QSurfaceFormat::defaultFormat());
        QRhi *created = nullptr;
        onRenderThread([&] { created = createOpenGlRhi(); });
        if (!created)
            return;
        m_offscreenWindow->setGraphicsDevice(QQuickGraphicsDevice::fromRhi(created));
    }
    bool ready = false;
    onRenderThread([&] { ready = initializeRhi(); });
    if (!ready)
        return;

    m_offscreenWindow->contentItem()->setSize(QSizeF(1920, 1080));
    m_syncTimer = new QTimer;
    m_syncTimer->setTimerType(Qt::PreciseTimer);
    m_syncTimer->setSingleShot(true);
    connect(m_syncTimer, &QTimer::timeout, this, &CompositorScene::offerSync);
    connect(m_renderControl, &QQuickRenderControl::sceneChanged, this, &CompositorScene::scheduleSyncOffer);

    m_qmlEngine = new QQmlEngine;
    m_sceneMap = new QQmlPropertyMap;
    for (auto it = m_declaredProperties.cbegin(); it != m_declaredProperties.cend(); ++it)
        m_sceneMap->insert(it.key(), it.value());
    QJSEngine::setObjectOwnership(m_sceneMap, QJSEngine::CppOwnership);

    m_root = new QQuickItem;
    m_root->setSize(QSizeF(1920, 1080));
    auto *renderer = new CanvasRenderer(m_root);
    renderer->setObjectName(QStringLiteral("videoItem"));
    renderer->setSize(m_root->size());
    QJSEngine::setObjectOwnership(renderer, QJSEngine::CppOwnership);

    if (m_overlayComponent) {
        if (QQmlComponent *component = m_overlayComponent(*m_qmlEngine)) {
            const bool created = createOverlay(*component, renderer);
            delete component;
            if (!created)
                return;
        }
    }
    m_root->setParentItem(m_offscreenWindow->contentItem());
    m_renderer = renderer;

    // A tiny second renderer drawn first builds the shaders and pipelines
    // before the first live frame needs them.
    auto *warmUp = new CanvasRenderer(m_root);
    warmUp->setSize(QSizeF(1, 1));
    warmUp->stackBefore(m_renderer);
    for (int i = 0; i < kPreWarmFrames; ++i)
        preWarmFrame();
    delete warmUp;
    m_preWarmFrames = kPreWarmFrames;
    m_renderer->setExternallyDriven(true);
    onRenderThread([this] { startHeartbeat(); });
    m_valid.store(true, std::memory_order_release);
    scheduleSyncOffer();
}

QRhi *CompositorScene::createOpenGlRhi()
{
    if (m_ownedRhi)
        return m_ownedRhi;
    QRhiGles2InitParams params;
    params.fallbackSurface = m_fallbackSurface;
    m_ownedRhi = QRhi::create(QRhi::OpenGLES2, &params, {}, nullptr);
    if (!m_ownedRhi)
        setError(QStringLiteral("QRhi::create(OpenGLES2) failed"));
    return m_ownedRhi;
}

bool CompositorScene::initializeRhi()
{
    if (!m_renderControl->initialize()) {
        setError(QStringLiteral("QQuickRenderControl::initialize() failed"));
        return false;
    }
    QRhi *current = rhi();
    if (!current) {
        setError(QStringLiteral("RenderControl has no QRhi after initialize"));
        return false;
    }
    publishNativeDevice(current);
    return rebuildRenderTarget(current, QSize(1920, 1080));
}

void CompositorScene::publishNativeDevice(QRhi *)
{
    // Only Metal devices are shared natively; every backend here is kind 0.
    QMutexLocker lock(&m_deviceMutex);
    m_nativeDevice = gpu::NativeDevice{};
}

bool CompositorScene::createOverlay(QQmlComponent &component, CanvasRenderer *renderer)
{
    if (!component.isReady()) {
        setError(QStringLiteral("overlay component: %1").arg(component.errorString()));
        return false;
    }
    QObject *object = component.createWithInitialProperties(
        QVariantMap{{QStringLiteral("productionId"), m_id},
                    {QStringLiteral("canvasRenderer"), QVariant::fromValue<QObject *>(renderer)},
                    {QStringLiteral("scene"), QVariant::fromValue<QObject *>(m_sceneMap)}});
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        item->setParent(m_root);
        item->setParentItem(m_root);
        return true;
    }
    delete object;
    setError(QStringLiteral("overlay could not be created (a required property may be unset): %1")
                 .arg(component.errorString()));
    return false;
}

void CompositorScene::resize(const QSize &size)
{
    if (m_shutDown.load(std::memory_order_acquire) || !m_renderControl || m_deviceLossLatched.load())
        return;
    QRhi *current = rhi();
    if (!current)
        return;
    m_offscreenWindow->setGeometry(0, 0, size.width(), size.height());
    m_offscreenWindow->contentItem()->setSize(QSizeF(size));
    if (m_root)
        m_root->setSize(QSizeF(size));
    if (m_renderer)
        m_renderer->setSize(QSizeF(size));
    m_renderControl->polishItems();
    onRenderThread([&] {
        rebuildRenderTarget(current, size);
        renderFrame(true, 0);
    });
}

void CompositorScene::applySceneProperties(const QVariantMap &map)
{
    if (!m_sceneMap)
        return;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (m_declaredProperties.contains(it.key()))
            m_sceneMap->insert(it.key(), it.value());
        else
            qCWarning(lcAvCompositor) << "CanvasCompositor: scene key" << it.key()
                                      << "was not declared in Scene::properties; refused";
    }
}

bool CompositorScene::deviceIsLost() const
{
    if (m_debugForceDeviceLost.load())
        return true;
    if (!m_renderControl)
        return false;
    QRhi *current = rhi();
    return current && current->isDeviceLost();
}

bool CompositorScene::latchDeviceLoss()
{
    if (!deviceIsLost())
        return false;
    if (m_deviceLossLatched.exchange(true))
        return true;
    const QString reason = QStringLiteral("GPU device lost; the process must restart");
    setError(reason);
    retireOnDeviceLoss();
    emit deviceLost(reason);
    return true;
}

void CompositorScene::retireOnDeviceLoss()
{
    ++m_deviceEpoch;
    retireTaps();
    retireTapsOnDeviceLoss();
    {
        QMutexLocker lock(&m_deviceMutex);
        m_nativeDevice = gpu::NativeDevice{};
    }
    releaseSurfaceFillers();
}

void CompositorScene::shutdown()
{
    m_shutDown.store(true, std::memory_order_seq_cst);
    if (m_syncTimer)
        m_syncTimer->stop();
    retireTaps();
    if (m_renderControl)
        disconnect(m_renderControl, nullptr, this, nullptr);
    if (m_pump && m_renderThread && m_renderThread->isRunning()) {
        onRenderThread([this] {
            delete m_heartbeatTimer;
            m_heartbeatTimer = nullptr;
            releaseSurfaceFillers();
            releaseTargets();
            if (m_gpuTimer) {
                m_gpuTimer->release();
                m_gpuTimer.reset();
            }
            {
                QMutexLocker lock(&m_deviceMutex);
                m_nativeDevice = gpu::NativeDevice{};
            }
            if (m_renderControl)
                m_renderControl->invalidate();
            delete m_ownedRhi;
            m_ownedRhi = nullptr;
        });
    }
    stopTaps();
    delete m_root;
    m_root = nullptr;
    m_renderer = nullptr;
    delete m_qmlEngine;
    m_qmlEngine = nullptr;
    delete m_sceneMap;
    m_sceneMap = nullptr;
    delete m_syncTimer;
    m_syncTimer = nullptr;
    delete m_offscreenWindow;
    m_offscreenWindow = nullptr;
    delete m_renderControl;
    m_renderControl = nullptr;
    delete m_fallbackSurface;
    m_fallbackSurface = nullptr;
}

void CompositorScene::noteSlotRead(const void *reader, int slot, void *fence, quint64 value)
{
    m_readerFences.note(reader, slot, fence, value);
}

void CompositorScene::forgetSlotReader(const void *reader)
{
    m_readerFences.forget(reader);
}

quint64 CompositorScene::framesStarted() const
{
    QMutexLocker lock(&m_frameCountMutex);
    return m_framesStarted;
}

quint64 CompositorScene::framesCompleted() const
{
    QMutexLocker lock(&m_frameCountMutex);
    return m_framesCompleted;
}

QImage CompositorScene::debugSyncReadback()
{
    QImage image;
    if (!m_pump)
        return image;
    onRenderThread([&] {
        QRhi *current = rhi();
        if (!current || m_targetSlots.empty())
            return;
        QRhiTexture *texture = m_targetSlots[static_cast<std::size_t>(m_currentSlot)].texture;
        QRhiCommandBuffer *cb = nullptr;
        if (current->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess) {
            setError(QStringLiteral("debugSyncReadback: beginOffscreenFrame failed"));
            return;
        }
        QRhiReadbackResult result;
        QRhiResourceUpdateBatch *batch = current->nextResourceUpdateBatch();
        batch->readBackTexture(QRhiReadbackDescription(texture), &result);
        cb->resourceUpdate(batch);
        current->endOffscreenFrame();
        const QImage wrapped(reinterpret_cast<const uchar *>(result.data.constData()), result.pixelSize.width(),
                             result.pixelSize.height(), QImage::Format_RGBA8888_Premultiplied);
        image = current->isYUpInFramebuffer() ? wrapped.mirrored() : wrapped.copy();
    });
    return image;
}

CompositorScene::RhiStatistics CompositorScene::debugRhiStatistics()
{
    RhiStatistics statistics;
    if (!m_pump || !m_renderThread || !m_renderThread->isRunning())
        return statistics;
    onRenderThread([&] {
        QRhi *current = rhi();
        if (!current)
            return;
        const QRhiMemAllocStats memory = current->graphicsMemoryAllocationStatistics();
        statistics.answered = true;
        statistics.blockCount = memory.blockCount;
        statistics.allocCount = memory.allocCount;
        statistics.usedBytes = memory.usedBytes;
        statistics.unusedBytes = memory.unusedBytes;
    });
    return statistics;
}

} // namespace video::detail
