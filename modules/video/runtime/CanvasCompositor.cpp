#include "modules/video/runtime/CanvasCompositor.h"

#include "modules/video/runtime/FrameTapGroups.h"

#include "modules/video/runtime/RenderPump.h"
#include "modules/video/runtime/VideoGpuLogging.h"

#include <QElapsedTimer>

CanvasCompositor::CanvasCompositor(QString id, Scene scene, QObject *parent)
    : QObject(parent)
    , m_scene(std::make_unique<video::detail::CompositorScene>(std::move(id), std::move(scene.overlayComponent),
                                                                std::move(scene.properties)))
{
    connect(m_scene.get(), &video::detail::CompositorScene::deviceLost, this, &CanvasCompositor::deviceLost,
            Qt::QueuedConnection);
    m_scene->attachRenderThread(&m_renderThread);
    m_renderThread.start(QThread::InheritPriority);
    QElapsedTimer blocked;
    blocked.start();
    m_scene->initialize();
    qCInfo(lcAvCompositor) << "CanvasCompositor: construction blocked the calling thread for"
                           << blocked.nsecsElapsed() / 1e6 << "ms (QML load +"
                           << video::detail::CompositorScene::kPreWarmFrames
                           << "pre-warm frames); valid:" << m_scene->isValid();
}

CanvasCompositor::~CanvasCompositor()
{
    m_scene->shutdown();
    m_renderThread.quit();
    m_renderThread.wait();
    m_scene.reset();
}

void CanvasCompositor::acquire()
{
    ++m_users;
}

bool CanvasCompositor::release()
{
    return --m_users == 0;
}

bool CanvasCompositor::isValid() const
{
    return m_scene->isValid();
}

QString CanvasCompositor::lastError() const
{
    return m_scene->lastError();
}

QString CanvasCompositor::ringRebuildError() const
{
    return m_scene->ringRebuildError();
}

CanvasRenderer *CanvasCompositor::canvasRendererItem() const
{
    return m_scene->renderer();
}

void CanvasCompositor::setCanvasSize(const QSize &size)
{
    QMetaObject::invokeMethod(
        m_scene.get(), [scene = m_scene.get(), size] { scene->resize(size); }, Qt::QueuedConnection);
}

void CanvasCompositor::setSceneProperty(const QString &key, const QVariant &value)
{
    setSceneProperties(QVariantMap{{key, value}});
}

void CanvasCompositor::setSceneProperties(const QVariantMap &properties)
{
    QMetaObject::invokeMethod(
        m_scene.get(), [scene = m_scene.get(), properties] { scene->applySceneProperties(properties); },
        Qt::QueuedConnection);
}

void CanvasCompositor::setTextureRingDepth(int depth)
{
    m_scene->setRequestedDepth(depth);
}

int CanvasCompositor::textureRingDepth() const
{
    return m_scene->requestedDepth();
}

void CanvasCompositor::setPresentationRate(int fps)
{
    m_scene->setPresentationRate(fps);
}

int CanvasCompositor::presentationRate() const
{
    return m_scene->presentationRate();
}

qint64 CanvasCompositor::lastFrameCostNs() const
{
    return m_scene->lastFrameCostNs();
}

gpu::NativeDevice CanvasCompositor::nativeDevice() const
{
    return m_scene->nativeDevice();
}

CanvasCompositor::NativeTexture CanvasCompositor::currentTexture() const
{
    return m_scene->currentTexture();
}

CanvasCompositor::TextureSelection CanvasCompositor::selectTexture(qint64 displayNs, qint64 lastStampNs) const
{
    return m_scene->selectPublished(displayNs, lastStampNs);
}

void CanvasCompositor::noteSlotRead(const void *reader, int slot, void *fence, quint64 value)
{
    m_scene->noteSlotRead(reader, slot, fence, value);
}

void CanvasCompositor::forgetSlotReader(const void *reader)
{
    m_scene->forgetSlotReader(reader);
}

std::shared_ptr<const programimage::ProgramFrame> CanvasCompositor::currentFrameForReupload()
{
    return m_scene->currentFrameForReupload();
}

void CanvasCompositor::addFrameTap(std::shared_ptr<programimage::ProgramFrameSink> sink,
                                   programimage::FrameTapRequest request)
{
    QMetaObject::invokeMethod(
        m_scene.get(),
        [scene = m_scene.get(), sink = std::move(sink), request]() mutable { scene->addFrameTap(std::move(sink), request); },
        Qt::QueuedConnection);
}

void CanvasCompositor::removeFrameTap(const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    QMetaObject::invokeMethod(
        m_scene.get(), [scene = m_scene.get(), sink] { scene->removeFrameTap(sink); }, Qt::QueuedConnection);
}

void CanvasCompositor::addProgramSink(std::shared_ptr<programimage::ProgramFrameSink> sink)
{
    addFrameTap(std::move(sink), programimage::FrameTapRequest{});
}

void CanvasCompositor::removeProgramSink(const std::shared_ptr<programimage::ProgramFrameSink> &sink)
{
    removeFrameTap(sink);
}

bool CanvasCompositor::acceptsFrameTap(const std::shared_ptr<programimage::ProgramFrameSink> &sink,
                                       const programimage::FrameTapRequest &request)
{
    return video::detail::FrameTapGroups::acceptable(sink, request);
}

void CanvasCompositor::addSurfaceTap(std::shared_ptr<programimage::ProgramSurfaceSink> sink, int fps)
{
    QMetaObject::invokeMethod(
        m_scene.get(),
        [scene = m_scene.get(), sink = std::move(sink), fps]() mutable { scene->addSurfaceTap(std::move(sink), fps); },
        Qt::QueuedConnection);
}

void CanvasCompositor::removeSurfaceTap(const std::shared_ptr<programimage::ProgramSurfaceSink> &sink)
{
    QMetaObject::invokeMethod(
        m_scene.get(), [scene = m_scene.get(), sink] { scene->removeSurfaceTap(sink); }, Qt::QueuedConnection);
}

qint64 CanvasCompositor::debugGroupKickCount(programimage::PixelFormat format, const QSize &size) const
{
    return m_scene ? m_scene->frameTaps().kickCount(format, size) : 0;
}

qint64 CanvasCompositor::debugSurfaceSubmitCount() const
{
    return m_scene ? m_scene->surfaceSubmitCount() : 0;
}

int CanvasCompositor::debugSurfaceTapCount() const
{
    return m_scene ? m_scene->surfaceTapCount() : 0;
}

int CanvasCompositor::debugFrameTapEntryCount() const
{
    return m_scene ? m_scene->frameTaps().entryCount() : 0;
}

qint64 CanvasCompositor::tapDroppedCount() const
{
    return m_scene ? m_scene->frameTaps().droppedCount() : 0;
}

qint64 CanvasCompositor::tapSkippedForDeliveryCount() const
{
    return m_scene ? m_scene->frameTaps().skippedForDeliveryCount() : 0;
}
