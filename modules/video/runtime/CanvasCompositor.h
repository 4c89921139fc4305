#pragma once

#include "engine/gpu/NativeDevice.h"
#include "modules/video/runtime/CompositorScene.h"

#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <memory>

class CanvasRenderer;

// Composes one canvas production off screen: its own render thread and
// graphics device, a canvas renderer and an optional overlay, rendered once
// per renderer tick into a ring of slots that presenting views read. The
// canvas runtime makes one per production and shares it between the
// production's users.
class CanvasCompositor : public QObject
{
    Q_OBJECT

public:
    struct Scene
    {
        // Makes the overlay's component on the scene's engine; may be empty.
        video::detail::CompositorScene::OverlayFactory overlayComponent;
        // The declared scene properties with their initial values.
        QVariantMap properties;
    };

    using TextureSelection = video::detail::CompositorScene::TextureSelection;
    using NativeTexture = video::detail::CompositorScene::NativeTexture;

    CanvasCompositor(QString id, Scene scene, QObject *parent = nullptr);
    ~CanvasCompositor() override;

    void acquire();
    // True when the last user went; the caller then deletes the compositor.
    bool release();

    bool isValid() const;
    QString lastError() const;
    QString ringRebuildError() const;
    CanvasRenderer *canvasRendererItem() const;

    void setCanvasSize(const QSize &size);
    void setSceneProperty(const QString &key, const QVariant &value);
    void setSceneProperties(const QVariantMap &properties);
    void setTextureRingDepth(int depth);
    int textureRingDepth() const;
    void setPresentationRate(int fps);
    // The cap in frames per second; 0 when uncapped.
    int presentationRate() const;
    qint64 lastFrameCostNs() const;
    gpu::NativeDevice nativeDevice() const;

    // Readers of the published ring (any thread).
    NativeTexture currentTexture() const;
    TextureSelection selectTexture(qint64 displayNs, qint64 lastStampNs) const;
    std::shared_ptr<const programimage::ProgramFrame> currentFrameForReupload();
    void noteSlotRead(const void *reader, int slot, void *fence, quint64 value);
    void forgetSlotReader(const void *reader);

    // Frame taps: the composed canvas as CPU frames of a format, size and
    // rate; surface taps: drawn into surfaces the sink lends. Any thread;
    // the scene takes the change at its next frame.
    void addFrameTap(std::shared_ptr<programimage::ProgramFrameSink> sink, programimage::FrameTapRequest request);
    void removeFrameTap(const std::shared_ptr<programimage::ProgramFrameSink> &sink);
    void addProgramSink(std::shared_ptr<programimage::ProgramFrameSink> sink);
    void removeProgramSink(const std::shared_ptr<programimage::ProgramFrameSink> &sink);
    static bool acceptsFrameTap(const std::shared_ptr<programimage::ProgramFrameSink> &sink,
                                const programimage::FrameTapRequest &request);
    void addSurfaceTap(std::shared_ptr<programimage::ProgramSurfaceSink> sink, int fps);
    void removeSurfaceTap(const std::shared_ptr<programimage::ProgramSurfaceSink> &sink);

    // Diagnostics of the taps.
    qint64 debugGroupKickCount(programimage::PixelFormat format, const QSize &size) const;
    qint64 debugSurfaceSubmitCount() const;
    int debugSurfaceTapCount() const;
    int debugFrameTapEntryCount() const;
    qint64 tapDroppedCount() const;
    qint64 tapSkippedForDeliveryCount() const;

    // Diagnostics: counters, switches and the scene itself.
    video::detail::CompositorScene &sceneForTest() { return *m_scene; }
    QThread *renderThread() { return &m_renderThread; }

signals:
    void deviceLost(const QString &reason);

private:
    QThread m_renderThread;
    std::unique_ptr<video::detail::CompositorScene> m_scene;
    int m_users = 1;
};
