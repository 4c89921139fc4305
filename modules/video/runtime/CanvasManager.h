#pragma once

#include "engine/clk/CadenceRate.h"
#include "engine/clk/Rational.h"
#include "engine/clk/SourceTiming.h"
#include "engine/programimage/OutputFit.h"
#include "engine/programimage/ProgramProductionSource.h"
#include "engine/transitions/TransitionSpec.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/video/runtime/ProgramProductions.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class CanvasCompositor;
class CanvasConfigManager;
class CanvasContent;
class CanvasData;
class CanvasRenderer;
class CanvasWindow;
class OutputSource;
class OutputLeadSource;
class PhysicalOutput;
class QQmlComponent;
class QQmlEngine;
class ProgramTextureView;
class QQuickItem;
class QScreen;
struct Leg;

namespace ctl {
struct OutputId;
}
namespace engine {
class CanvasMonitor;
class VideoEngine;
}
namespace render {
class CanvasSwitchboard;
class OverlayPictures;
}
namespace clk {
class AudioPosition;
class ClockService;
class OutputCadence;
}

// Turns the configured canvases into running canvas output on the GUI
// thread: attaches each enabled canvas to the canvas content, opens one
// counted compositor per production (canvas and sync group), shows every
// shown canvas full screen on the displays it is patched to or in one
// floating window, and keeps the renderers in step with the content, the
// render switchboard and the overlay pictures. Output legs reach the
// productions' program frames through it as a production source.
class CanvasManager : public QObject, public programimage::ProgramProductionSource
{
    Q_OBJECT
    Q_MOC_INCLUDE(<QtQuick/QQuickItem>)

public:
    // What the show thread reads of a canvas: its addressable sections and
    // its default transition.
    struct OutputTopology
    {
        QList<QString> sections;
        transitions::TransitionSpec transition;
    };

    enum PresentationKind {
        Hidden = 0,
        Floating = 1,
        FullScreen = 2,
    };

    // The presentation last applied to one output window.
    struct Current
    {
        int kind = Hidden;
        QString group;
    };

    // A program tap remembered for its canvas. Sink and group make it the
    // same tap; the kind is the caller's, used for unconfigured canvases.
    struct HeldTap
    {
        QString group;
        int kind = 0;
        std::shared_ptr<programimage::ProgramFrameSink> sink;

        bool sameTap(const HeldTap &other) const { return sink == other.sink && group == other.group; }
    };

    // The cadence a renderer presents on, and the screen it was taken from
    // (empty when it follows the stream rate of the canvas's legs).
    struct RendererCadence
    {
        std::unique_ptr<clk::OutputCadence> cadence;
        QString screenId;
    };

    // The rate the legs of a canvas publish, with the latency that came
    // with it (handed back on re-application only).
    struct StreamCadence
    {
        clk::Rational rate;
        qint64 latencyNs = 0;
    };

    // (canvas id, window key); the window key is the screen id, empty for
    // the floating window.
    using WindowKey = QPair<QString, QString>;
    // (canvas id, production group).
    using ProductionPair = QPair<QString, QString>;
    using OutputProduction = QPair<QString, CanvasRenderer *>;
    using WindowedProbe = std::function<bool(const QString &outputId)>;

    CanvasManager(CanvasConfigManager *config, engine::VideoEngine *engine, engine::CanvasMonitor *monitor,
                  const OutputSource *outputs, QObject *parent = nullptr);
    // Without engine, monitor or outputs: loads nothing and presents nothing
    // by itself.
    explicit CanvasManager(CanvasConfigManager *config, QObject *parent = nullptr);
    ~CanvasManager() override;

    // Set-up by the composition root.
    void setOutputLeadSource(const OutputLeadSource *leads) { m_leads = leads; }
    void setWindowedProbe(WindowedProbe probe) { m_windowedProbe = std::move(probe); }
    // Hands the content model over so the show domain can adopt it.
    CanvasContent *releaseContent();
    CanvasContent *content() const { return m_content; }
    void setOverlayPictures(std::shared_ptr<render::OverlayPictures> pictures);
    void setSwitchboard(render::CanvasSwitchboard *switchboard);
    void setOutputSource(const OutputSource *outputs) { m_outputs = outputs; }

    Q_INVOKABLE QVariantList availableScreens() const;
    Q_INVOKABLE bool identifyScreen(const QString &screenId, const QString &text,
                                    const QPoint &positionHint = QPoint()) const;
    Q_INVOKABLE void setCanvasShown(const QString &canvasId, bool visible);
    Q_INVOKABLE bool isCanvasShown(const QString &canvasId) const;
    Q_INVOKABLE void setCanvasAlwaysOnTop(const QString &canvasId, bool alwaysOnTop);
    Q_INVOKABLE bool isCanvasAlwaysOnTop(const QString &canvasId) const;
    Q_INVOKABLE void setCanvasEnabled(const QString &canvasId, bool enabled);
    Q_INVOKABLE bool isCanvasEnabled(const QString &canvasId) const;
    Q_INVOKABLE bool canvasHasContent(const QString &canvasId) const;

    // Lifecycle.
    QList<QString> loadedCanvasIds() const { return m_loadedIds; }
    bool isCanvasAttached(const QString &canvasId) const { return m_attachedCanvases.contains(canvasId); }
    bool canvasCanBeLed(const QString &canvasId) const;
    SurfaceGeometry surfaceGeometry(const QString &canvasId) const;
    // Any thread.
    QList<QString> addressableSections(const QString &canvasId) const;
    transitions::TransitionSpec publishedTransition(const ctl::OutputId &output) const;
    transitions::TransitionSpec defaultTransition(const ctl::OutputId &output) const;
    int addressRank(const QString &canvasId, const QString &screenId) const;
    QPoint positionHintFor(const QString &canvasId, const QString &address) const;
    void setOverlayLanes(const QHash<QString, QList<QString>> &lanes);
    void refreshCanvasLayers(const QString &canvasId);
    // Scene values of the commissioning pattern of a canvas.
    QVariantMap commissioningSceneProperties(const QString &canvasId) const;
    Q_INVOKABLE QString commissioningPattern(const QString &canvasId) const { return m_canvasPatterns.value(canvasId); }
    // An id outside the catalogue clears the pattern.
    Q_INVOKABLE void setCommissioningPattern(const QString &canvasId, const QString &patternId);
    // {"id", "label"} per pattern, in catalogue order.
    Q_INVOKABLE QVariantList commissioningPatterns() const;
    // {"x", "y", "w", "h", "ordinal", "band"} per cabinet; empty unless the
    // canvas shows the mapping check.
    Q_INVOKABLE QVariantList commissioningPatternCells(const QString &canvasId) const;

    // Productions.
    CanvasCompositor *acquireCompositor(const QString &canvasId, const QString &group, int fallbackKind);
    void releaseCompositor(const QString &canvasId, const QString &group);
    CanvasCompositor *openProduction(const QString &canvasId, const QString &group, int fallbackKind);
    void wireOpenedProduction(const QString &canvasId, const QString &group, CanvasCompositor *compositor);
    QList<OutputProduction> outputProductionsFor(const QString &canvasId) const;
    QString compositorError(const QString &canvasId, const QString &group) const;
    void applyPresentationRate(const QString &canvasId, const QString &group);
    bool compositorWatchedByOnlyPreview(const QString &canvasId, const QString &group) const;
    CanvasCompositor *compositorFor(const QString &canvasId, const QString &group) const;
    ProgramProductions &productions() { return m_productions; }
    // Makes the document drawn above the renderer in a new compositor's own
    // engine; the application's overlays unless replaced. Productions opened
    // later use the new one.
    using OverlayFactory = std::function<QQmlComponent *(QQmlEngine &)>;
    void setOverlayFactory(OverlayFactory factory);

    // Program taps: attached while the canvas runs, parked while it is
    // disabled.
    void attachProgramTap(const QString &canvasId, const QString &group, int kind,
                          std::shared_ptr<programimage::ProgramFrameSink> sink);
    void detachProgramTap(const QString &canvasId, const QString &group,
                          const std::shared_ptr<programimage::ProgramFrameSink> &sink);
    // One more holder of the production's ring; the first takes the one
    // compositor user all holders share. Null for an empty canvas id.
    std::shared_ptr<programimage::ProgramRing> acquireProgramRing(const QString &canvasId, const QString &group,
                                                                  int kind);
    void releaseProgramRing(const QString &canvasId, const QString &group);
    // Production timing: the lead its sync group needs and what its
    // retained frames cost.
    qint64 productionLeadNs(const QString &canvasId, const QString &group) const;
    quint64 retainedBytesFor(const QString &canvasId, const QString &group) const;
    int retainedFramesFor(const QString &canvasId, const QString &group) const;
    int leadFramesFor(const QString &canvasId, const QString &group) const;
    qint64 retainedSpanNs(const QString &canvasId, const QString &group) const;
    qint64 retainedShortfallNs(const QString &canvasId, const QString &group) const;
    // A Live canvas gets no production lead.
    void setCanvasSourceTiming(const QString &canvasId, clk::SourceTiming timing);
    clk::SourceTiming canvasSourceTiming(const QString &canvasId) const
    {
        return m_sourceTimings.value(canvasId, clk::SourceTiming::Default);
    }

    // The production source the leg runtime manager uses: keys are
    // production keys, a key without "#" is a canvas in the house group.
    std::shared_ptr<programimage::ProgramRing> acquireRing(const std::string &key,
                                                           programimage::RingSpec spec) override;
    void releaseRing(const std::string &key) override;
    void attachTap(const std::string &key, programimage::RingSpec spec,
                   std::shared_ptr<programimage::ProgramFrameSink> sink) override;
    void detachTap(const std::string &key, const std::shared_ptr<programimage::ProgramFrameSink> &sink) override;
    std::int64_t productionLeadNs(const std::string &key) const override;
    std::uint64_t retainedBytes(const std::string &key) const override;
    std::int64_t retainedShortfallNs(const std::string &key) const override;
    std::string productionError(const std::string &key) const override;
    void setStreamRate(const std::string &key, clk::Rational rate, std::int64_t latencyNs) override;
    void clearStreamRate(const std::string &key) override;

    // Cadence: each production's renderer presents on the refresh of the
    // display pacing it, else on the rate its legs publish.
    void attachCadence(CanvasRenderer *renderer, const QString &screenId, const QPoint &positionHint,
                       qint64 latencyOffsetNs);
    void attachCadenceAtRate(CanvasRenderer *renderer, clk::Rational rate, qint64 latencyOffsetNs,
                             clk::RateDiscovery discovery, const QString &screenId);
    void detachCadence(CanvasRenderer *renderer);
    void setCadenceLatencyOffset(CanvasRenderer *renderer, qint64 ns);
    // Null when the renderer has none.
    const clk::OutputCadence *cadenceOf(const CanvasRenderer *renderer) const;
    QString cadenceScreenOf(const CanvasRenderer *renderer) const;
    qint64 cadencePeriodNsFor(const QString &canvasId) const;
    // 0/0 when no cadence is known; what a live input's rate is checked
    // against.
    clk::Rational cadenceRate(const QString &canvasId) const;
    void setCanvasStreamRate(const QString &canvasId, clk::Rational rate, qint64 latencyNs);
    void clearCanvasStreamRate(const QString &canvasId);
    void onProductionStreamRateChanged(const std::string &key);
    void reapplyStreamRate(const QString &canvasId);
    bool hasStreamCadence(const QString &canvasId) const { return m_streamCadences.contains(canvasId); }
    QString pacerOf(const QString &canvasId, const QString &group) const
    {
        return m_pacers.value({canvasId, productionGroup(group)});
    }
    void promotePacerIfNeeded(const QString &canvasId, const QString &group);
    int sourceQueueDepthFor(const QString &canvasId) const;
    void refreshSourceQueueDepths();
    void wireContentQueues(const QString &canvasId, CanvasRenderer *renderer, const QString &group);
    // How the display output is driven, for the user interface.
    Q_INVOKABLE QVariantMap legHealth(const QString &outputId) const;
    QList<HeldTap> heldTaps(const QString &canvasId) const { return m_heldTaps.value(canvasId); }
    QList<HeldTap> suspendedTaps(const QString &canvasId) const { return m_suspendedTaps.value(canvasId); }

    // Display renderers.
    void registerDisplayRenderer(const QString &canvasId, CanvasRenderer *renderer, const QString &windowKey,
                                 const QPoint &positionHint, qint64 latencyOffsetNs, const QString &group);
    void dropDisplayRenderer(const WindowKey &key);
    void dropDisplayReports(const QString &canvasId, CanvasRenderer *renderer);
    QSet<CanvasRenderer *> displayOwnedRenderers(const QString &canvasId) const;
    bool ownedByCompositor(const CanvasRenderer *renderer) const;
    void syncContentRenderers(const QString &canvasId);
    void attachToSwitchboard(const QString &canvasId, CanvasRenderer *renderer);
    void detachFromSwitchboard(const QString &canvasId, CanvasRenderer *renderer);
    void wireDeviceTextureLimit(CanvasRenderer *renderer);
    bool isOnSwitchboard(const QString &canvasId, CanvasRenderer *renderer) const
    {
        return m_switchboardRenderers.contains({canvasId, renderer});
    }

    // Output assignment.
    Q_INVOKABLE void assignOutput(const QString &canvasId, const QString &outputId);
    Q_INVOKABLE void unassignOutput(const QString &canvasId, const QString &outputId);
    Q_INVOKABLE QString canvasDrivingOutput(const QString &outputId) const;
    Q_INVOKABLE QStringList canvasesUsingOutput(const QString &outputId, bool enabledOnly = false) const;
    Q_INVOKABLE QSize outputDeviceRaster(const QString &outputId) const;
    Q_INVOKABLE QSize outputRasterSize(const QString &canvasId) const;
    Q_INVOKABLE void setDisplayLatencyOffsetNs(const QString &canvasId, const QString &displayId, qlonglong ns);
    Q_INVOKABLE qlonglong displayLatencyOffsetNs(const QString &canvasId, const QString &displayId) const;
    programimage::OutputFit defaultFitModeFor(const QString &canvasId, const QString &outputId) const;
    void setProgramRingDepth(const QString &canvasId, const QString &group, int depth);

    // Previews: the production's picture inside an item of the user
    // interface, one per canvas and slot ("" for the canvases panel).
    Q_INVOKABLE QQuickItem *attachPreview(const QString &canvasId, QQuickItem *parent,
                                          const QString &slot = QString(), bool presentOnly = false);
    Q_INVOKABLE void detachPreview(const QString &canvasId, const QString &slot = QString());
    // Width of a 120 pixels high tile.
    Q_INVOKABLE double previewTileWidth(double outputAspect) const;
    bool hasPreviewFor(const QString &canvasId) const;
    // Opened with this group; empty is "house".
    bool hasPreviewFor(const QString &canvasId, const QString &group) const;
    QList<QQuickItem *> previewsOf(const QString &canvasId) const;
    void detachAllPreviews(const QString &canvasId);
    // Gives back the compositor user of a detached preview now; nothing
    // when none is pending.
    void flushPendingPreviewRelease(const QString &key);
    void flushAllPendingPreviewReleases();
    bool hasPendingPreviewRelease(const QString &key) const { return m_pendingPreviewReleases.contains(key); }
    static QString previewKey(const QString &canvasId, const QString &slot);
    static QString canvasOfPreviewKey(const QString &key);

    // Presentation.
    void applyPresentation();
    void detachWindow(const QString &canvasId, const QString &screenId, bool promote);
    void detachAllWindows(const QString &canvasId);
    QList<WindowKey> windowKeysOf(const QString &canvasId) const;
    CanvasWindow *windowFor(const WindowKey &key) const { return m_windows.value(key); }
    QString windowGroup(const WindowKey &key) const { return m_windowGroups.value(key); }
    static QList<QString> screenIdsFor(const CanvasData *canvas, const OutputSource *source);
    const PhysicalOutput *legOutputForAddress(const CanvasData *canvas, const QString &address) const;
    programimage::OutputFit legFitModeForAddress(const CanvasData *canvas, const QString &address) const;
    QString primaryGroupFor(const QString &canvasId) const;
    static bool drivesAWindow(const OutputSource *source, const Leg &leg);

public slots:
    void refreshProductionLeads();
    void refreshPresentation();
    void refreshLegParameters(const QString &canvasId);

signals:
    void canvasShownChanged(QString canvasId, bool visible);
    void canvasAlwaysOnTopChanged(QString canvasId, bool alwaysOnTop);
    void commissioningPatternChanged(QString canvasId);
    void availableScreensChanged();
    void canvasGeometryChanged(QString canvasId);
    void contentChanged(QString canvasId);
    // At most once per run, at the first loss of a graphics device.
    void graphicsDeviceLost(QString reason);

private slots:
    void onCanvasAdded(CanvasData *data);
    void onCanvasRemoved(const QString &canvasId);
    void onScreensChanged();

private:
    struct DesiredWindow
    {
        QString screenId;
        int kind = Hidden;
        QString group;
        QPoint positionHint;
        qint64 latencyOffsetNs = 0;
        programimage::OutputFit fitMode = programimage::OutputFit::Native;
        bool pixelExact = false;
    };
    struct PresentationTargetRow
    {
        int kind = Hidden;
        QString screenId;
    };

    // Lifecycle.
    void construct(bool full);
    void trackContent(CanvasData *canvas);
    void connectEngineSignals(CanvasData *canvas);
    void attachCanvas(const CanvasData *canvas);
    void detachCanvas(const QString &canvasId);
    void suspendCanvas(const QString &canvasId);
    void resumeCanvas(const QString &canvasId);
    void parkProgramTaps(const QString &canvasId);
    void reattachProgramTaps(const QString &canvasId);
    void onCanvasResolutionChanged(CanvasData *canvas);
    void applyCanvasKind(const QString &canvasId);
    void publishTopology(const CanvasData *canvas);
    void pushContentSnapshot(const CanvasData *canvas);
    const clk::ClockService *clockService() const;
    CanvasData *canvasById(const QString &canvasId) const;

    // Productions.
    void onCompositorDeviceLost(const QString &reason);
    QList<CanvasCompositor *> compositorsOf(const QString &canvasId) const;

    // Presentation.
    void applyTargets(CanvasData *canvas, const QList<PresentationTargetRow> &targets);
    void attachFloatingWindow(CanvasData *canvas);
    void attachFullscreenWindow(CanvasData *canvas, QScreen *screen, bool pixelExact, const QString &screenId,
                                qint64 latencyOffsetNs, const QString &group, programimage::OutputFit fit);
    void registerWindow(const WindowKey &key, CanvasWindow *window, bool pixelExact, qint64 latencyOffsetNs,
                        const QString &group);
    // Name and output raster of the canvas.
    static QString floatingWindowTitle(const CanvasData *canvas);
    void refreshFloatingWindowTitle(const CanvasData *canvas);

    CanvasContent *m_content = nullptr;
    QHash<QString, QList<CanvasRenderer *>> m_contentRenderers;
    mutable QMutex m_topologyMutex;
    QHash<QString, OutputTopology> m_topologies;
    QPointer<render::CanvasSwitchboard> m_switchboard;
    QMetaObject::Connection m_lanesConnection;
    std::shared_ptr<render::OverlayPictures> m_overlayPictures;
    QHash<QString, QString> m_canvasPatterns;
    QHash<WindowKey, Current> m_current;
    CanvasConfigManager *m_config = nullptr;
    engine::VideoEngine *m_engine = nullptr;
    engine::CanvasMonitor *m_monitor = nullptr;
    const OutputSource *m_outputs = nullptr;
    WindowedProbe m_windowedProbe;
    const OutputLeadSource *m_leads = nullptr;
    QHash<QString, clk::SourceTiming> m_sourceTimings;
    QList<QString> m_loadedIds;
    QHash<WindowKey, CanvasWindow *> m_windows;
    QHash<WindowKey, CanvasRenderer *> m_displayRenderers;
    QSet<QPair<QString, CanvasRenderer *>> m_switchboardRenderers;
    std::map<ProductionPair, std::unique_ptr<CanvasCompositor>> m_compositors;
    ProgramProductions m_productions;
    QHash<WindowKey, QString> m_windowGroups;
    QHash<ProductionPair, QString> m_pacers;
    QHash<QString, StreamCadence> m_streamCadences;
    std::unique_ptr<clk::AudioPosition> m_audioPosition;
    std::map<CanvasRenderer *, RendererCadence> m_cadences;
    QSet<QString> m_attachedCanvases;
    bool m_deviceLostReported = false;
    QHash<QString, QList<HeldTap>> m_heldTaps;
    QHash<QString, QList<HeldTap>> m_suspendedTaps;
    OverlayFactory m_overlayFactory;

    // Previews, by preview key.
    QHash<QString, QPointer<ProgramTextureView>> m_previews;
    QHash<QString, QString> m_previewGroups;
    QHash<QString, QString> m_pendingPreviewReleases;
    // The window signals that end a pending release, dropped with it.
    QHash<QString, QList<QMetaObject::Connection>> m_pendingReleaseSignals;
};
