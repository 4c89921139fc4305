#pragma once

#include "engine/ctl/OutputId.h"
#include "engine/ctl/Transition.h"
#include "engine/timeline/PresentedSpan.h"
#include "engine/transitions/TransitionSpec.h"
#include "engine/video/CanvasConfig.h"
#include "engine/video/SelectionOptions.h"
#include "engine/videoengine/SourceFit.h"
#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/runtime/CanvasLayer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CanvasRenderer;
class QTimer;

namespace clk {
class ClockService;
}
namespace engine {
class VideoEngine;
}
namespace videoengine {
class FanoutSink;
class SourceFrameQueue;
} // namespace videoengine

// Decides what every canvas, and every section of an LED canvas, shows now.
// The video engine hands it each source's fan-out sink; it gives every
// (canvas, source, production) a frame queue of its own, builds the layer
// list every renderer of a canvas draws, turns the switchboard's switches
// into engine selections and published transitions, and reports the spans
// each source really presented, once per canvas however many productions
// show it.
//
// Lives on the show thread: everything but canvasHasContent is called
// there. Calls into the engine, renderers, queues and sinks are made without
// holding contentMutex.
class CanvasContent : public QObject
{
    Q_OBJECT

public:
    // One source the engine feeds to one canvas.
    struct ContentQueuePair
    {
        // Production group -> the queue the renderers of that production read.
        QHash<QString, std::shared_ptr<videoengine::SourceFrameQueue>> queues;
        videoengine::SourceFit fit = videoengine::SourceFit::Center;
        std::shared_ptr<videoengine::FanoutSink> sink;
        double scrollPxPerMs = 0.0;
        // The group whose queue's spans are reported; empty until one asks.
        QString reporterGroup;
        // Presentation end up to which spans were reported.
        qint64 watermarkNs = std::numeric_limits<qint64>::min();
    };

    // What the renderers animate for an area's last switch; all empty for a
    // cut now.
    struct PublishedTransition
    {
        QString fromSource;
        transitions::TransitionSpec spec;
        qint64 atNs = 0;
    };

    static constexpr int kDefaultQueueDepth = 3;
    static constexpr int kPollIntervalMs = 50;

    // Without an engine nothing is forwarded and no spans are polled;
    // without a clock the time is 0.
    CanvasContent(engine::VideoEngine *engine, const clk::ClockService *clock, QObject *parent = nullptr);
    ~CanvasContent() override;

    static QString normalizedGroup(const QString &group);
    static bool isOverlayContent(const QString &sourceId);

    // --- registration -------------------------------------------------------
    void attachCanvas(const engine::CanvasConfig &config);
    void setCanvasResolution(const QString &canvasId, const QSize &size);
    // Drops the canvas's content, closing its spans; its geometry, sizes,
    // run, enabled state, renderers, depth and lanes stay.
    void detachCanvas(const QString &canvasId);
    void forgetCanvas(const QString &canvasId);

    // The content snapshot, posted together in this order.
    void setGeometry(const QString &canvasId, const SurfaceGeometry &geometry);
    void setCompositingSize(const QString &canvasId, const QSize &size);
    // A rectangle of width and height 0 removes the run.
    void setUnassignedRun(const QString &canvasId, const QRectF &rect);
    // A disabled canvas ignores switches but keeps its queues and layers.
    void setCanvasEnabled(const QString &canvasId, bool enabled);

    QSize compositingSizeOf(const QString &canvasId) const;
    // Empty while the canvas has no unassigned run.
    std::optional<QRectF> unassignedRunOf(const QString &canvasId) const;
    SurfaceGeometry geometryOf(const QString &canvasId) const;
    bool isCanvasEnabled(const QString &canvasId) const;
    // Whether anything but the idle content shows; any thread.
    bool canvasHasContent(const QString &canvasId) const;
    void publishContent(const QString &canvasId);

    // --- overlay lanes ------------------------------------------------------
    void setOverlayLanes(const QHash<QString, QList<QString>> &lanes);
    void lanesResized(const QString &canvasId, const QSize &size);
    std::optional<render::CanvasSwitchboard::LaneLayout> overlayLaneLayout(const ctl::OutputId &output) const;
    // (-1, -1) when the area is unknown.
    QSize overlayAreaSize(const ctl::OutputId &output) const;

    // --- layers -------------------------------------------------------------
    void refreshCanvasLayers(const QString &canvasId);
    QList<video::CanvasLayer> currentLayerModel(const QString &canvasId) const;
    QList<video::CanvasLayer> sectionLayerModel(const QString &canvasId, const SurfaceGeometry &geometry,
                                                const QList<int> &composable) const;
    QString unassignedRunSource(const QString &canvasId, const QList<QString> &sources,
                                const QHash<QString, int> &counts) const;
    // The engine's source names for a canvas with composable sections.
    QList<QString> sectionSelection(const QString &canvasId, const SurfaceGeometry &geometry,
                                    const QList<int> &composable) const;
    QString sectionSourceId(const QString &canvasId, const QString &sectionId) const;
    static QList<int> composableSections(const SurfaceGeometry &geometry);
    static video::CanvasLayer overlayOver(const video::CanvasLayer &content, const QRectF &rect,
                                          const video::CanvasLayer &backdrop);

    // --- switching ----------------------------------------------------------
    // Callbacks bound to this object, for the switchboard on the same thread.
    render::CanvasSwitchboard::Publisher switchboardPublisher();
    void transitionToIdle(const ctl::OutputId &output, const ctl::Transition &transition);
    void transitionSectionContent(const QString &canvasId, const QString &sectionKey, const QString &sourceId,
                                  const ctl::Transition &transition);
    void transitionCanvasContent(const QString &canvasId, const QString &sourceId, const ctl::Transition &transition);
    static engine::SelectionOptions selectionOptionsFor(const ctl::Transition &transition);
    void pushSectionSelection(const QString &canvasId, const engine::SelectionOptions &options);
    // Asks again for the source wherever it was requested (a live input back).
    void reselectSource(const QString &sourceId);
    // The canvases on which the source plays section by section; empty
    // forgets it.
    void setSectionAddressed(const QString &sourceId, const QList<QString> &canvasIds);

    // --- presented spans ----------------------------------------------------
    qint64 nowNs() const;
    void drainPresentedSpans(qint64 nowNs);
    void emitPresentedPositions();
    void reportSpans(const QString &canvasId, const QString &sourceId, qint64 nowNs);
    static QString reporterOf(const ContentQueuePair &pair);
    // The spans past the pair's watermark, clipped to it; moves it on.
    static std::vector<timeline::PresentedSpan> unreported(ContentQueuePair &pair,
                                                           const std::vector<timeline::PresentedSpan> &spans);
    void closeAndReportSpans(const QString &canvasId, const QString &sourceId, timeline::SpanEnd end);
    void flushSourceSpans(const QString &sourceId, timeline::SpanEnd end);
    void closeAllPresentedSpans(timeline::SpanEnd end);

    // --- content queues -----------------------------------------------------
    void onCanvasContentSinkAdded(const QString &canvasId, const QString &sourceId, videoengine::SourceFit fit,
                                  const std::shared_ptr<videoengine::FanoutSink> &sink, double scrollSpeed);
    void onCanvasContentSinkRemoved(const QString &canvasId, const QString &sourceId);
    std::shared_ptr<videoengine::SourceFrameQueue> displayQueueFor(const QString &canvasId, const QString &sourceId,
                                                                   const QString &group);
    void wireCanvasContentQueues(const QString &canvasId, CanvasRenderer *renderer, const QString &group);
    // The renderers last handed over for the canvas, in order.
    QList<CanvasRenderer *> renderersOf(const QString &canvasId) const;
    void setRenderers(const QString &canvasId, const QList<CanvasRenderer *> &renderers,
                      const QHash<CanvasRenderer *, QString> &groups);
    void dropProductionQueues(const QString &canvasId, const QString &group);
    void setQueueDepths(const QHash<QString, int> &depths);
    void refreshSourceQueueDepths();
    int queueDepthOf(const QString &canvasId) const;

signals:
    void overlayLanesChanged(QString canvasId);
    void contentPublished(QString canvasId);
    void sourcePresentedPosition(QString sourceId, qint64 mediaPtsNs);
    void sourceSpanPresented(QString sourceId, QString canvasId, timeline::PresentedSpan span);

private:
    using RendererList = QList<QPair<QString, CanvasRenderer *>>;

    // The section or lane after the last '#' of an output's id; empty
    // without one.
    static QString idTail(const ctl::OutputId &output);
    void pollTick();
    void switchContent(const QString &canvasId, const QString &sectionKey, const QString &previous,
                       const QString &source, const ctl::Transition &transition);
    void releaseContentPair(const QString &canvasId, const QString &sourceId);
    void emitSpans(const QString &sourceId, const QString &canvasId,
                   const std::vector<timeline::PresentedSpan> &spans);
    video::CanvasLayer plainLayer(const QString &canvasId, const QString &sourceId, const QRectF &rect,
                                  const QRectF &clip, const QString &areaId) const;
    QRectF fullRectOf(const QString &canvasId) const;

    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    engine::VideoEngine *m_engine = nullptr;
    const clk::ClockService *m_clock = nullptr;
    QTimer *m_pollTimer = nullptr;
    QHash<QString, int> m_queueDepths;
    mutable std::mutex m_contentMutex;
    QSet<QString> m_contentCanvases; // guarded by m_contentMutex
    QHash<QString, SurfaceGeometry> m_geometries;
    QHash<QString, QSize> m_compositingSizes;
    QHash<QString, QRectF> m_unassignedRuns;
    QSet<QString> m_disabledCanvases;
    QHash<QString, RendererList> m_renderers;
    QHash<QString, QHash<QString, ContentQueuePair>> m_contentPairs;
    QHash<QString, QString> m_canvasContent;
    QHash<QString, QHash<QString, QString>> m_sectionContent;
    QHash<QString, QHash<QString, QString>> m_requestedContent;
    QHash<QString, QSet<QString>> m_sectionAddressed;
    QHash<QString, PublishedTransition> m_canvasTransitions;
    QHash<QString, QHash<QString, PublishedTransition>> m_sectionTransitions;
    QHash<QString, QList<QString>> m_overlayLanes;
};
