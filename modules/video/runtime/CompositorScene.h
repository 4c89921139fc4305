#pragma once

#include "engine/gpu/NativeDevice.h"
#include "engine/programimage/FrameTapRequest.h"
#include "engine/programimage/PixelFormat.h"
#include "engine/programimage/ProgramFrameSink.h"
#include "engine/programimage/ProgramSurfaceSink.h"
#include "engine/sink/StampedRing.h"
#include "modules/video/runtime/NativeTextureReference.h"
#include "modules/video/runtime/SlotReaderFences.h"
#include "modules/video/runtime/SurfaceFiller.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CanvasRenderer;
class GpuFrameTimer;
class QOffscreenSurface;
class QQmlComponent;
class QQmlEngine;
class QQmlPropertyMap;
class QQuickItem;
class QQuickRenderControl;
class QQuickWindow;
class QRhi;
class QRhiRenderBuffer;
class QRhiRenderPassDescriptor;
class QRhiTexture;
class QRhiTextureRenderTarget;
class QThread;
class QTimer;
class RenderPump;

namespace programimage {
struct ProgramFrame;
}

namespace video::detail {

class FrameTapGroups;
struct FrameTapGroup;

// True when a shared device is given and it is not `device`.
bool isNotOnTheSharedDevice(void *device, void *sharedDevice);

// One canvas production's offscreen Qt Quick scene: the graphics device, the
// canvas renderer and the optional overlay, the ring of render-target slots,
// the heartbeat that renders one frame per renderer tick on the render
// thread, and the ring of published slot textures that presenting views
// read. Lives on the GUI thread; everything that touches the graphics device
// runs on the render thread through closures posted to the pump.
class CompositorScene : public QObject
{
    Q_OBJECT

public:
    using OverlayFactory = std::function<QQmlComponent *(QQmlEngine &)>;

    struct TargetSlot
    {
        QRhiTexture *texture = nullptr;
        QRhiTextureRenderTarget *renderTarget = nullptr;
        QRhiRenderPassDescriptor *renderPass = nullptr;
    };

    // The platform object of a slot texture (an OpenGL texture name here).
    struct NativeTexture
    {
        quint64 object = 0;
        int layout = 0;
    };

    struct PublishedTexture
    {
        NativeTexture native;
        qint64 stampNs = 0;
        int slot = 0;
        QSize size;
        bool metal = false;
    };

    struct TextureSelection
    {
        NativeTexture native;
        qint64 stampNs = 0;
        int slot = 0;
        QSize size{-1, -1};
        int skipped = 0;
        bool valid = false;
        NativeTextureReference reference;
    };

    // What the graphics device reports about its allocations. Qt's
    // OpenGL backend keeps no allocation statistics, so it answers zeros;
    // this Qt version keeps no pipeline creation times at all.
    struct RhiStatistics
    {
        bool answered = false; // false without a device
        quint32 blockCount = 0;
        quint32 allocCount = 0;
        quint64 usedBytes = 0;
        quint64 unusedBytes = 0;
    };

    struct RingSnapshot
    {
        int currentSlot = 0;
        QList<int> publishedSlots; // oldest first
        QList<qint64> publishedStamps;
    };

    static constexpr qint64 kDefaultPeriodNs = 16'666'666;
    static constexpr qint64 kSyncLeadNs = 2'000'000;
    static constexpr int kMaxSyncDelayMs = 100;
    static constexpr int kPreWarmFrames = 3;
    static constexpr int kMaxRingDepth = 16;

    // The heartbeat's rules, pure so that they can be checked by tables.
    static qint64 heartbeatPeriodNs(qint64 rendererPeriodNs, int presentationRate);
    static qint64 nextGridPointNs(qint64 nowNs, qint64 anchorNs, qint64 periodNs);
    static int heartbeatDelayMs(qint64 nextNs, qint64 nowNs);
    static int syncOfferDelayMs(qint64 nextDueNs, qint64 nowNs);

    CompositorScene(QString id, OverlayFactory overlayComponent, QVariantMap properties);
    ~CompositorScene() override;

    // Records the render thread and makes a new pump living on it.
    Q_INVOKABLE void attachRenderThread(QThread *thread);
    Q_INVOKABLE void initialize();
    Q_INVOKABLE void applySceneProperties(const QVariantMap &map);
    Q_INVOKABLE void resize(const QSize &size);
    Q_INVOKABLE void shutdown();

    // Render thread.
    Q_INVOKABLE QRhi *createOpenGlRhi();
    Q_INVOKABLE bool initializeRhi();
    Q_INVOKABLE void publishNativeDevice(QRhi *rhi);
    Q_INVOKABLE bool deviceIsLost() const;
    Q_INVOKABLE bool latchDeviceLoss();
    void retireOnDeviceLoss();

    // Heartbeat, sync offer and frames.
    Q_INVOKABLE void startHeartbeat();
    Q_INVOKABLE void heartbeatTick();
    Q_INVOKABLE void renderFrame(bool synced, quint64 generation);
    Q_INVOKABLE void scheduleSyncOffer();
    Q_INVOKABLE void offerSync();
    Q_INVOKABLE void completeSync(quint64 generation);
    Q_INVOKABLE void preWarmFrame();
    Q_INVOKABLE void preWarmOnRenderThread(quint64 generation);

    // Ring of target slots and the published ring.
    bool rebuildRenderTarget(QRhi *rhi, const QSize &size);
    bool buildSlot(QRhi *rhi, const QSize &size, TargetSlot &slot, QRhiRenderBuffer *depthStencil);
    static void releaseHalfBuiltSlots(std::vector<TargetSlot> &built);
    void releaseTargets();
    void applyPendingRingDepth();
    void publishTexture(qint64 frameNs);
    TextureSelection selectPublished(qint64 displayNs, qint64 lastStampNs) const;
    // Diagnostics: publishes an entry as a frame would.
    bool publishForTest(const PublishedTexture &entry, qint64 stampNs);
    NativeTexture currentTexture() const;
    RingSnapshot ringSnapshot() const;

    // Facade state (any thread unless said otherwise).
    void setRequestedDepth(int depth);
    int requestedDepth() const { return m_requestedDepth.load(std::memory_order_relaxed); }
    void setPresentationRate(int fps) { m_presentationRate.store(fps, std::memory_order_relaxed); }
    int presentationRate() const { return m_presentationRate.load(std::memory_order_relaxed); }
    qint64 lastFrameCostNs() const { return m_lastFrameCostNs.load(std::memory_order_relaxed); }
    gpu::NativeDevice nativeDevice() const;
    bool isValid() const { return m_valid.load(std::memory_order_acquire); }
    QString lastError() const;
    QString ringRebuildError() const;
    CanvasRenderer *renderer() const { return m_renderer; }
    void noteSlotRead(const void *reader, int slot, void *fence, quint64 value);
    void forgetSlotReader(const void *reader);
    // Latches the keep-warm flag for good; null until the frame taps have
    // delivered a CPU copy of the program picture.
    std::shared_ptr<const programimage::ProgramFrame> currentFrameForReupload();
    bool reuploadKeepWarm() const { return m_reuploadKeepWarm.load(std::memory_order_relaxed); }

    // Frame taps and surface taps (the scene's thread; the render thread
    // follows at its next frame).
    bool addFrameTap(std::shared_ptr<programimage::ProgramFrameSink> sink, programimage::FrameTapRequest request);
    void removeFrameTap(const std::shared_ptr<programimage::ProgramFrameSink> &sink);
    void addSurfaceTap(std::shared_ptr<programimage::ProgramSurfaceSink> sink, int fps);
    void removeSurfaceTap(const std::shared_ptr<programimage::ProgramSurfaceSink> &sink);
    const FrameTapGroups &frameTaps() const;
    qint64 surfaceSubmitCount() const { return m_surfaceSubmitCount.load(std::memory_order_relaxed); }
    int surfaceTapCount() const { return m_surfaceTapCount.load(std::memory_order_relaxed); }
    // Diagnostics: conversion passes fail to build; fillers made by `make`.
    void setDebugFailPasses(bool on) { m_debugFailPasses.store(on); }
    void setSurfaceFillerFactoryForTest(std::function<std::unique_ptr<SurfaceFiller>()> make);
    // The surface taps' periods, read on the render thread (GUI thread caller).
    std::vector<qint64> debugSurfaceTapPeriods();

    // Diagnostics.
    quint64 heartbeatTicks() const { return m_heartbeatTicks.load(); }
    quint64 syncedFrames() const { return m_syncedFrames.load(); }
    quint64 renderOnlyFrames() const { return m_renderOnlyFrames.load(); }
    int preWarmFrames() const { return m_preWarmFrames; }
    quint64 framesStarted() const;
    quint64 framesCompleted() const;
    int slotReaderCount() const { return m_readerFences.readerCount(); }
    void setDebugForceDeviceLost(bool on) { m_debugForceDeviceLost.store(on); }
    void setDebugFailRebuilds(bool on) { m_debugFailRebuilds.store(on); }
    void setDebugStallMs(int ms) { m_debugStallMs.store(ms); }
    // The current slot's pixels, read back on the render thread (GUI thread
    // caller); null on failure with the reason in lastError().
    Q_INVOKABLE QImage debugSyncReadback();
    QThread *renderThread() const { return m_renderThread; }
    QSize slotTextureSize() const;
    int slotCount() const;
    QString adapterIdentity() const { return {}; }
    // The device's statistics, gathered on the render thread (GUI thread
    // caller).
    RhiStatistics debugRhiStatistics();
    // The heartbeat's next grid point on the scene clock (any thread), and
    // the period in force (render thread).
    qint64 nextDueNs() const { return m_nextDueNs.load(std::memory_order_relaxed); }
    qint64 periodInForceNs() const { return m_periodNs; }

signals:
    void deviceLost(const QString &reason);

private:
    QRhi *rhi() const;
    void setError(const QString &text);
    void clearErrors();
    bool createOverlay(QQmlComponent &component, CanvasRenderer *renderer);
    void enterNextSlot();
    void setWindowTarget(int slot);
    void reportGpuTime();
    void raiseSyncCompleted(quint64 generation);
    void warnAboutTheReaderClampOnce(int heldSlots);
    void warnAboutTheRefusedReaderClamp(int requestedDepth);
    // Frame-tap and surface-tap hooks; their work is added with the taps.
    void syncTaps(qint64 steadyNowNs);
    void syncSurfaceTaps(qint64 steadyNowNs);
    void kickDueTaps(qint64 frameNs, qint64 steadyNowNs);
    void beginSurfaceFill(qint64 frameNs, qint64 steadyNowNs);
    void finishSurfaceFill();
    void releaseTapPasses();
    void releaseSurfaceFillers();
    void retireTaps();
    void stopTaps();
    bool packForGroup(FrameTapGroup &group, QRhiTexture *source, QRhiTexture **texture, QSize *size,
                      programimage::PixelFormat *format);
    bool ensureUyvyPass(FrameTapGroup &group);
    bool ensurePlanarPass(FrameTapGroup &group);
    void refusePass(FrameTapGroup &group, const char *what);
    void deliverGroupFrame(FrameTapGroup &group, programimage::ProgramFrame frame);
    void retireTapsOnDeviceLoss();
    template <typename Fn>
    void onRenderThread(Fn fn);

    SlotReaderFences m_readerFences;
    bool m_clampWarned = false;
    QElapsedTimer m_refusalWarnTimer;
    QString m_id;
    OverlayFactory m_overlayComponent;
    QVariantMap m_declaredProperties;
    QQuickRenderControl *m_renderControl = nullptr;
    QQuickWindow *m_offscreenWindow = nullptr;
    QQmlEngine *m_qmlEngine = nullptr;
    QQmlPropertyMap *m_sceneMap = nullptr;
    QQuickItem *m_root = nullptr;
    CanvasRenderer *m_renderer = nullptr;

    std::vector<TargetSlot> m_targetSlots;
    int m_currentSlot = 0;
    QRhiRenderBuffer *m_depthStencil = nullptr;
    // Written by the GUI thread, read by the render thread: relaxed atomics.
    std::atomic<int> m_requestedDepth{1};
    std::atomic<int> m_refusedDepth{0};
    QSize m_canvasSize{1920, 1080};

    QElapsedTimer m_clock;
    QTimer *m_heartbeatTimer = nullptr;
    qint64 m_periodNs = 0;
    qint64 m_nextTickNs = 0;
    std::atomic<qint64> m_nextDueNs{0};
    std::atomic<int> m_presentationRate{0};
    std::atomic<quint64> m_heartbeatTicks{0};
    std::atomic<quint64> m_syncedFrames{0};
    std::atomic<quint64> m_renderOnlyFrames{0};
    QTimer *m_syncTimer = nullptr;
    bool m_syncArmed = false;
    QMutex m_syncMutex;
    QWaitCondition m_syncCondition;
    quint64 m_syncRequested = 0;
    quint64 m_syncCompleted = 0;
    mutable QMutex m_frameCountMutex;
    quint64 m_framesStarted = 0;
    quint64 m_framesCompleted = 0;
    std::atomic<qint64> m_lastFrameCostNs{0};
    int m_preWarmFrames = 0;
    std::atomic<int> m_debugStallMs{0};
    std::unique_ptr<GpuFrameTimer> m_gpuTimer;

    std::atomic<bool> m_debugFailRebuilds{false};
    std::atomic<bool> m_debugForceDeviceLost{false};
    std::atomic<bool> m_deviceLossLatched{false};
    std::atomic<bool> m_valid{false};
    std::atomic<bool> m_shutDown{false};
    mutable QMutex m_errorMutex;
    QString m_lastError;
    QString m_ringRebuildError;
    QOffscreenSurface *m_fallbackSurface = nullptr;
    QRhi *m_ownedRhi = nullptr;
    RenderPump *m_pump = nullptr;
    QThread *m_renderThread = nullptr;
    std::uint64_t m_gpuLoadSource = 0;
    qint64 m_deviceEpoch = 0;
    mutable QMutex m_deviceMutex;
    gpu::NativeDevice m_nativeDevice;
    std::atomic<bool> m_reuploadKeepWarm{false};
    QMutex m_reuploadMutex;
    std::shared_ptr<const programimage::ProgramFrame> m_reuploadFrame;
    mutable QMutex m_ringMutex;
    sink::StampedRing<PublishedTexture> m_published{1, 17};

    // Frame taps; their delivery threads end before the members above go.
    struct FrameTapsDeleter
    {
        void operator()(FrameTapGroups *taps) const;
    };
    using FrameTapsPointer = std::unique_ptr<FrameTapGroups, FrameTapsDeleter>;
    FrameTapsPointer makeFrameTaps();
    FrameTapsPointer m_taps = makeFrameTaps();
    std::atomic<bool> m_debugFailPasses{false};

    struct SurfaceTapRequest
    {
        std::shared_ptr<programimage::ProgramSurfaceSink> sink;
        int fps = 0;
    };
    struct PendingFill
    {
        programimage::ProgramSurface surface;
        std::function<void(const programimage::ProgramSurface &)> onFilled;
        std::shared_ptr<programimage::ProgramSurfaceSink> sink;
    };
    struct SurfaceTapEntry
    {
        std::shared_ptr<programimage::ProgramSurfaceSink> sink;
        int fps = 0;
        qint64 periodNs = 0;
        qint64 nextDueNs = 0;
        std::unique_ptr<SurfaceFiller> filler;
        std::optional<PendingFill> pending;
        bool warnedUnavailable = false;
    };
    std::mutex m_surfaceMutex;
    std::vector<SurfaceTapRequest> m_surfaceRequests;
    qint64 m_surfaceGeneration = 0;
    std::function<std::unique_ptr<SurfaceFiller>()> m_makeFiller;
    qint64 m_surfaceSyncedGeneration = 0;
    std::vector<std::unique_ptr<SurfaceTapEntry>> m_surfaceTaps;
    std::atomic<qint64> m_surfaceSubmitCount{0};
    std::atomic<int> m_surfaceTapCount{0};
};

} // namespace video::detail
