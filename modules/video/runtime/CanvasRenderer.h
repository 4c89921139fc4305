#pragma once

#include "modules/outputs/models/MappingQuad.h"
#include "modules/video/runtime/CanvasLayer.h"

#include "engine/transitions/LayerPose.h"
#include "modules/video/render/OverlayPictures.h"
#include "modules/video/render/TiledPicture.h"
#include "modules/video/runtime/LayerGeometry.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QtQuick/QQuickItem>
#include <QtQuick/QSGNode>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSGMaterial;
class QTimer;

namespace clk {
class ClockService;
class OutputCadence;
} // namespace clk

namespace render {
class OverlayPictures;
}

namespace videoengine {
class SourceFrameQueue;
struct PendingFrame;
} // namespace videoengine

namespace codec {
class VideoFrameRef;
}

namespace video {
class RgbaPictureMaterial;
class TransitionMaterial;
class YuvVideoMaterial;
} // namespace video

// The Qt Quick item that draws one canvas. Other threads hand it input
// through setters that either stage a value under the staged mutex (taken
// up by the next tick) or run a short step on the renderer's own thread.
// It ticks only while visible and in a window: on its own precise timer, or
// driven by a compositor's heartbeat.
class CanvasRenderer : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int framesPresented READ framesPresented NOTIFY statsChanged)
    Q_PROPERTY(int framesLate READ framesLate NOTIFY statsChanged)
    Q_PROPERTY(int framesDroppedOverflow READ framesDroppedOverflow NOTIFY statsChanged)
    Q_PROPERTY(int framesHardwareUpload READ framesHardwareUpload NOTIFY statsChanged)
    Q_PROPERTY(int framesReadback READ framesReadback NOTIFY statsChanged)
    Q_PROPERTY(int framesZeroCopy READ framesZeroCopy NOTIFY statsChanged)
    Q_PROPERTY(int queueDepth READ queueDepth NOTIFY statsChanged)
    Q_PROPERTY(bool statsVisible READ statsVisible CONSTANT)
    Q_PROPERTY(QString overflowBySource READ overflowBySource NOTIFY statsChanged)
    Q_PROPERTY(QString cadenceRate READ cadenceRate NOTIFY statsChanged)
    Q_PROPERTY(QString cadenceRateSource READ cadenceRateSource NOTIFY statsChanged)
    Q_PROPERTY(QString lockState READ lockState NOTIFY statsChanged)
    Q_PROPERTY(int tickCount READ tickCount NOTIFY statsChanged)
    Q_PROPERTY(qint64 tickJitterNs READ tickJitterNs NOTIFY statsChanged)
    Q_PROPERTY(qint64 latencyOffsetNs READ latencyOffsetNs NOTIFY statsChanged)
    Q_PROPERTY(int transitionsStartedLate READ transitionsStartedLate NOTIFY statsChanged)
    Q_PROPERTY(qint64 lastTransitionSlipNs READ lastTransitionSlipNs NOTIFY statsChanged)
    Q_PROPERTY(int transitionsStalled READ transitionsStalled NOTIFY statsChanged)
    Q_PROPERTY(qint64 lastTransitionStallNs READ lastTransitionStallNs NOTIFY statsChanged)
    Q_PROPERTY(bool pixelExact READ pixelExact WRITE setPixelExact NOTIFY pixelExactChanged)
    Q_PROPERTY(int deviceTextureSizeMax READ deviceTextureSizeMax NOTIFY deviceTextureSizeMaxChanged)

public:
    // Shared with the root node, which calls into the renderer only while
    // `alive` holds, under `mutex`.
    struct FrameGuard
    {
        std::mutex mutex;
        bool alive = true;
    };

    // How the renderer tells the switchboard what it shows.
    struct ReportObserver
    {
        std::function<void(const QString &key, const QString &content, qint64 atNs)> switched;
        std::function<void(const QString &content)> released;
    };

    // A lane operation staged for the next tick: 0 applies the switch, 1
    // brings the lane's booked switch forward.
    struct StagedLaneOp
    {
        video::LaneSwitch op;
        qint32 kind = 0;
    };

    // What other threads hand the renderer, applied by the next tick.
    struct StagedState
    {
        QList<video::CanvasLayer> layers;
        std::shared_ptr<render::OverlayPictures> overlayPictures;
        QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>> queues;
        QHash<QString, qint32> overflowBaselines; // each queue's drops when it was staged
        QSize canvasSize{-1, -1};
        QList<MappingQuad> surfaceMapping;
        QSize rasterSize{-1, -1};
        // One-shot requests, consumed by every apply.
        QHash<QString, QPair<QString, qint64>> broughtForward; // area key -> (content, due ns)
        QList<StagedLaneOp> laneOps;
    };

    // One area's switch in progress, from the outgoing picture to the area's
    // current source.
    struct RunningTransition
    {
        QString outgoingSource;
        QString outgoingKey; // the fromSource that asked for it
        QList<video::CanvasLayer> outgoingLayers;
        bool outgoingBlank = false;
        transitions::TransitionSpec spec;
        qint64 dueNs = -1;
        qint64 startNs = -1;
        qint64 firstTickNs = -1;
        qint64 waitingSinceNs = -1;
        qint64 lastTickNs = -1;
        bool gaveUp = false;
        bool finished = false;
        bool untimed = false;
        bool lostWarned = false;
        std::shared_ptr<video::TransitionMaterial> material;
    };

    // What one output region (or one keyless layer) shows.
    struct AreaState
    {
        std::optional<RunningTransition> transition;
        QSet<QString> settledSources; // keyless areas: fromSource values already switched
        QString currentSource;
        QList<video::CanvasLayer> shownLayers;
        QList<video::CanvasLayer> heldLayers; // the previous picture after a cut
        qint64 heldSinceNs = -1;
        bool reported = false;
        bool deferred = false;
        qint64 reportAgainAtNs = -1;
    };

    // Presentation state of one source.
    struct LayerState
    {
        std::shared_ptr<videoengine::SourceFrameQueue> queue;
        std::shared_ptr<video::YuvVideoMaterial> material;
        std::uint64_t lastToken = 0;
        std::uint64_t lastFieldFrame = 0;
        std::uint64_t seenFlushes = 0;
        QSize frameSize{-1, -1};
        qint32 seenReadbacks = 0;
        qint32 seenZeroCopies = 0;
        qint32 seenNativeFrames = 0;
        qint32 decodePath = 0;
        bool decodePathWarned = false;
        qint64 attachedAtNs = 0;
    };

    // One cached overlay picture of a source at one size.
    struct OverlayPicture
    {
        std::shared_ptr<video::RgbaPictureMaterial> material;
        render::TiledPicture picture;
        bool hasPicture = false;
    };

    // Where an overlay layer and the video under it are flattened into one
    // texture (CanvasRendererOverlayArea.h).
    struct OverlayArea;

    // One picture shown in an overlay lane. Times are media ns; -1 is not
    // yet.
    struct LaneEntry
    {
        QString content;
        transitions::LayerAnimation inAnimation;
        transitions::LayerAnimation outAnimation;
        qint64 showAtNs = 0;
        qint64 shownAtNs = -1;
        qint64 hideAtNs = -1;
        qint64 hideStartNs = -1;
        std::shared_ptr<video::RgbaPictureMaterial> material;
        render::TiledPicture picture;
        bool hasPicture = false;
        transitions::Bounds contentBounds; // of the painted part, in picture fractions
    };

    // One overlay lane: what comes in or shows, and what is still leaving.
    struct LaneState
    {
        QRectF rect;
        qint32 z = 0;
        std::optional<LaneEntry> current;
        QList<LaneEntry> retiring; // oldest first
        QString content;           // of the last switch; empty for a clear
        qint64 switchAtNs = 0;
        bool reported = false;
    };

    static constexpr qint64 kDefaultTickPeriodNs = 16'666'666;
    static constexpr int kDefaultTimerIntervalMs = 16;

    explicit CanvasRenderer(QQuickItem *parent = nullptr);
    ~CanvasRenderer() override;

    // Staged setters (any thread).
    void setLayers(const QList<video::CanvasLayer> &layers);
    void setOverlayPictures(std::shared_ptr<render::OverlayPictures> pictures);
    void setSourceQueue(const QString &source, std::shared_ptr<videoengine::SourceFrameQueue> queue);
    void setCanvasSize(const QSize &size);
    // Run on the renderer's thread (the caller waits when on another one).
    void setClockService(const clk::ClockService *clock);
    void setCadence(clk::OutputCadence *cadence);
    void setSurfaceMapping(const QList<MappingQuad> &quads, const QSize &rasterSize);
    void setPixelExact(bool on);
    void setExternallyDriven(bool driven);
    void switchLane(const video::LaneSwitch &op);
    void bringSwitchForward(const QString &areaKey, const QString &content, qint64 atNs);

    // Ticks driven by a compositor's heartbeat (render thread).
    qint64 beginTick();
    void finishTick();

    // Switch reports.
    void setReportObserver(ReportObserver observer);
    void setReportObserverForTest(ReportObserver observer);
    QList<ReportObserver> observers() const;

    // Materials go back on the render thread (see the escrow).
    QList<std::shared_ptr<QSGMaterial>> takeCachedMaterials();
    void releaseCachedMaterials();

    static bool isKeyless(const QString &key);
    static QString areaKeyOf(const video::CanvasLayer &layer);
    static QString sizeKey(const QSize &size);
    // Whole pixels of a rectangle's size, halves away from zero, clamped to
    // the int range.
    static QSize roundedSize(const QRectF &rect);
    static QString composeKey(const video::CanvasLayer &layer);
    static void insertSources(QSet<QString> &set, const video::CanvasLayer &layer);
    static std::optional<video::CanvasLayer> croppedTo(const video::CanvasLayer &a, const video::CanvasLayer &b);
    // How a lane entry looks at `now`: its in animation, and once it goes
    // out, the pose it had then under its out animation.
    static transitions::LayerPose lanePose(const LaneEntry &entry, qint64 now);
    // The area's picture material, keeping the whole area alive.
    static std::shared_ptr<video::RgbaPictureMaterial> asMaterial(std::shared_ptr<OverlayArea> area);

    // Read by tests and the switchboard's tests; renderer's thread.
    QList<StagedLaneOp> stagedLaneOps() const;
    const QHash<QString, AreaState> &areas() const { return m_areas; }
    const QHash<QString, LayerState> &layerStates() const { return m_layerStates; }
    const QList<video::CanvasLayer> &appliedLayers() const { return m_appliedLayers; }
    const QList<video::CanvasLayer> &retiredLayers() const { return m_retiredLayers; }
    const QSet<QString> &deferredSources() const { return m_deferredSources; }
    std::optional<LaneState> laneState(const QString &lane) const;
    const QHash<QString, QHash<QString, OverlayPicture>> &overlayPictureCache() const { return m_overlayPictureCache; }
    const QHash<QString, std::shared_ptr<OverlayArea>> &overlayAreas() const { return m_overlayAreas; }
    int overlayPicturesReplaced() const { return m_overlayPicturesReplaced.load(std::memory_order_relaxed); }
    int overlayPicturesPatched() const { return m_overlayPicturesPatched.load(std::memory_order_relaxed); }
    qint64 frameNs() const { return m_frameNs.load(std::memory_order_acquire); }
    // Serves a tick into `root` as the root node's preprocess step would.
    void renderFrameForTest(QSGNode *root) { renderFrame(root); }

    QList<MappingQuad> surfaceMapping() const;
    QSize rasterSize() const;
    // What the next tick will take up (read by tests and the canvas runtime).
    QList<video::CanvasLayer> stagedLayers() const;
    std::shared_ptr<videoengine::SourceFrameQueue> sourceQueue(const QString &source) const;

    qint64 tickPeriodNs() const { return m_tickPeriodNs; }
    int timerIntervalMs() const { return m_timerIntervalMs; }
    bool externallyDriven() const { return m_externallyDriven; }
    bool tickTimerActive() const;
    // The tick time a tick would take now; with a cadence this records a
    // cadence tick.
    qint64 currentDeadlineNs();

    int framesPresented() const { return m_framesPresented.load(std::memory_order_relaxed); }
    int framesLate() const { return m_framesLate.load(std::memory_order_relaxed); }
    int framesDroppedOverflow() const;
    int framesHardwareUpload() const { return m_framesHardwareUpload.load(std::memory_order_relaxed); }
    int framesReadback() const { return m_framesReadback.load(std::memory_order_relaxed); }
    int framesZeroCopy() const { return m_framesZeroCopy.load(std::memory_order_relaxed); }
    int queueDepth() const { return m_queueDepth.load(std::memory_order_relaxed); }
    bool statsVisible() const { return m_statsVisible; }
    QString overflowBySource() const;
    QString cadenceRate() const;
    QString cadenceRateSource() const;
    QString lockState() const;
    int tickCount() const;
    qint64 tickJitterNs() const;
    qint64 latencyOffsetNs() const;
    int transitionsStartedLate() const { return m_transitionsStartedLate.load(std::memory_order_relaxed); }
    qint64 lastTransitionSlipNs() const { return m_lastTransitionSlipNs.load(std::memory_order_relaxed); }
    int transitionsStalled() const { return m_transitionsStalled.load(std::memory_order_relaxed); }
    qint64 lastTransitionStallNs() const { return m_lastTransitionStallNs.load(std::memory_order_relaxed); }
    bool pixelExact() const { return m_pixelExact; }
    int deviceTextureSizeMax() const { return m_deviceTextureSizeMax; }

    void retireFrameGuard();
    std::shared_ptr<FrameGuard> frameGuard() const { return m_frameGuard; }

signals:
    void statsChanged();
    void pixelExactChanged();
    void deviceTextureSizeMaxChanged();

public slots:
    void updateTicking();
    void rebindSceneGraphInvalidated(QQuickWindow *window);

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void releaseResources() override;

private slots:
    void onTick();
    void onSceneGraphInvalidated();

private:
    class RootNode;

    // The tick (render thread).
    bool takeTickRequest(qint64 &time);
    void presentDueFrames(qint64 now);
    void presentSource(const QString &source, qint64 now, int &depthSum);
    bool presentField(LayerState &state, const codec::VideoFrameRef &frame, const videoengine::PendingFrame &entry);
    void checkDecodePath(const QString &source, LayerState &state);
    void advanceTransitions(qint64 now);
    void advanceTransition(RunningTransition &t, const QString &source, qint64 now);
    void resumeAfterStall(RunningTransition &t, const QString &source, qint64 previousTick, qint64 now);

    // Staged state and areas.
    void applyStagedState(qint64 now);
    QList<video::CanvasLayer> deferInterrupts(const QList<video::CanvasLayer> &layers, qint64 now);
    void switchArea(const QString &areaKey, const QList<video::CanvasLayer> &layers, bool holdOutgoing);
    AreaState *findKeylessArea(const QString &source);
    AreaState *findArea(const video::CanvasLayer &layer);
    void openTransition(const video::CanvasLayer &layer);
    bool outgoingDominates(const RunningTransition &t, qint64 now) const;
    void retireTransitionMaterial(RunningTransition &t);
    QSet<QString> transitionSources() const;
    bool layerHasPicture(const QString &source) const;
    bool drawsAsOutgoing(const video::CanvasLayer &layer, const QString &source);
    QSet<QString> contentSources() const;
    void releaseSupersededRetiredLayers();
    QList<video::CanvasLayer> pairOutgoingLayers() const;
    void flushPictureRequests();
    const OverlayPicture *overlayPicture(const video::CanvasLayer &layer) const;

    // Overlay lanes and overlay pictures.
    void applyLaneSwitch(const video::LaneSwitch &op);
    void bringLaneForward(const video::LaneSwitch &op);
    void presentLanes(qint64 now);
    void presentLaneEntry(LaneEntry &entry, QSize laneSize, qint64 now);
    void advanceLanes(qint64 now);
    void releaseLaneContent(const QString &content);
    bool laneDraws(const QString &content) const;
    void countOverlayUpdate(const render::TiledPicture::Outcome &outcome);
    void presentOverlays(qint64 now);
    void recordOverlayComposes(QQuickWindow *window, qint64 now);

    // Reports.
    void reportSwitched(const QString &key, const QString &content, qint64 timeNs);
    void reportReleased(const QString &content);
    void reportAreaSwitches(qint64 now);
    bool drawsAnyOf(const QSet<QString> &areaKeys) const;

    // The scene (render thread, inside the root node's preprocess).
    void renderFrame(QSGNode *root);
    void buildLayers(QSGNode *root, qint64 now);
    void recordFieldPasses(QQuickWindow *window);
    void appendPlainNodes(QSGNode *root, const QList<video::detail::FoldedLayerQuad> &quads);
    void appendYuvNode(QSGNode *root, video::YuvVideoMaterial *material, const video::detail::LayerQuad &quad,
                       double opacity);
    void appendTransitionNode(QSGNode *root, RunningTransition &transition, const video::detail::TransitionPair &pair,
                              const video::detail::FoldedTransitionQuad &quad, qint64 tickTime);
    void appendRgbaNode(QSGNode *root, video::RgbaPictureMaterial *material, const video::detail::LayerQuad &quad,
                        double opacity);
    void appendTransitionQuadNode(QSGNode *root, video::TransitionMaterial *material,
                                  const video::detail::FoldedTransitionQuad &quad, bool horizontal);
    void appendLaneNodes(QSGNode *root, double width, double height, qint64 now);
    void appendPipelineWarmUp(QSGNode *root, QQuickWindow *window);

    void applyOnRendererThread(const std::function<void()> &step);
    void applyCadence(clk::OutputCadence *cadence);
    qint64 computeTickTime();
    void flushStagedQueues();

    mutable std::mutex m_stagedMutex;
    StagedState m_staged;
    QSet<QString> m_knownLanes;

    mutable std::mutex m_clockMutex;
    const clk::ClockService *m_clock = nullptr;
    std::atomic<clk::OutputCadence *> m_cadence{nullptr};
    QElapsedTimer m_steadyClock;

    bool m_ticked = false;
    std::atomic<std::uint64_t> m_ticksRequested{1};
    std::uint64_t m_ticksRendered = 0;
    qint64 m_pendingTickNs = 0;
    bool m_pendingTickValid = false;
    std::atomic<qint64> m_frameNs{0};
    qint64 m_previousTickNs = -1;
    qint64 m_lastTickGapNs = 0;
    std::mutex m_renderMutex;

    // Applied state (renderer's thread).
    QSize m_canvasSize{-1, -1};
    QList<MappingQuad> m_surfaceMapping;
    QSize m_rasterSize{-1, -1};
    std::shared_ptr<render::OverlayPictures> m_overlayPictures;
    QHash<QString, LayerState> m_layerStates;
    QHash<QString, AreaState> m_areas;
    QList<QString> m_areaOrder;
    QHash<QString, QSet<QString>> m_clearedAreas;
    QSet<QString> m_supersededSources;
    QSet<QString> m_deferredSources;
    QList<video::CanvasLayer> m_appliedLayers;
    QList<video::CanvasLayer> m_currentLayers;
    QList<video::CanvasLayer> m_retiredLayers;
    QHash<QString, qint64> m_retiredSinceNs;
    QHash<QString, QHash<QString, OverlayPicture>> m_overlayPictureCache;
    QList<render::OverlayPictures::Request> m_pictureRequests;
    QList<std::shared_ptr<video::TransitionMaterial>> m_retiredMaterials;
    QList<std::shared_ptr<QSGMaterial>> m_retiredPictureMaterials;
    QList<std::shared_ptr<QSGMaterial>> m_warmUpMaterials;
    bool m_pipelineWarmedUp = false;
    QHash<QString, std::shared_ptr<OverlayArea>> m_overlayAreas;
    std::shared_ptr<OverlayArea> m_sharedComposePass; // the warm-up's area; every area's pass shares its pipelines
    QHash<QString, LaneState> m_lanes;
    QSet<QString> m_lanePicturesPending;
    std::atomic<int> m_overlayPicturesReplaced{0};
    std::atomic<int> m_overlayPicturesPatched{0};

    // As seen at the last sync, for the render thread.
    QQuickWindow *m_renderWindow = nullptr;
    double m_itemWidth = 0.0;
    double m_itemHeight = 0.0;

    mutable std::mutex m_observerMutex;
    ReportObserver m_primaryObserver;
    QList<ReportObserver> m_extraObservers;

    std::atomic<int> m_framesPresented{0};
    std::atomic<int> m_framesLate{0};
    std::atomic<int> m_framesHardwareUpload{0};
    std::atomic<int> m_framesReadback{0};
    std::atomic<int> m_framesZeroCopy{0};
    std::atomic<int> m_queueDepth{0};
    std::atomic<int> m_transitionsStartedLate{0};
    std::atomic<qint64> m_lastTransitionSlipNs{0};
    std::atomic<int> m_transitionsStalled{0};
    std::atomic<qint64> m_lastTransitionStallNs{0};

    std::shared_ptr<FrameGuard> m_frameGuard;
    QTimer *m_tickTimer = nullptr;
    bool m_externallyDriven = false;
    int m_timerIntervalMs = kDefaultTimerIntervalMs;
    qint64 m_tickPeriodNs = kDefaultTickPeriodNs;
    bool m_statsVisible = false;
    bool m_pixelExact = false;
    int m_deviceTextureSizeMax = 0;

    QMetaObject::Connection m_visibleConnection;
    QMetaObject::Connection m_windowTickingConnection;
    QMetaObject::Connection m_windowRebindConnection;
    QMetaObject::Connection m_invalidatedConnection;
};
