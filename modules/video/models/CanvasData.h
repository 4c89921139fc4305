#pragma once

#include "engine/programimage/OutputFit.h"
#include "engine/transitions/TransitionSpec.h"
#include "engine/video/CanvasConfig.h"
#include "modules/outputs/models/Leg.h"
#include "modules/outputs/models/MappingQuad.h"
#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/outputs/models/SurfaceMapping.h"
#include "modules/video/models/CanvasIdleContent.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantList>

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class OutputSource;
class SurfaceOutput;

// One canvas of the installation on the GUI thread: a picture the show
// composes and carries over its legs to physical outputs. Besides what is
// stored (name, resolution, default transition, window flags, fit, idle
// content, legs) it derives the shape of an LED strip canvas from its first
// leg to an LED surface: kind, geometry, fold, fold quads and raster size.
// Derived values are looked up afresh on every call; only the copies last
// announced are kept, so that republish() can tell what changed.
//
// configChanged says that something stored changed; the canvas
// configuration saves on it.
class CanvasData : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString canvasId READ canvasId CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool show READ show WRITE setShow NOTIFY showChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop WRITE setAlwaysOnTop NOTIFY alwaysOnTopChanged)
    Q_PROPERTY(int resolutionWidth READ resolutionWidth WRITE setResolutionWidth NOTIFY resolutionChanged)
    Q_PROPERTY(int resolutionHeight READ resolutionHeight WRITE setResolutionHeight NOTIFY resolutionChanged)
    Q_PROPERTY(int transitionType READ transitionType WRITE setTransitionType NOTIFY transitionChanged)
    Q_PROPERTY(int transitionDurationMs READ transitionDurationMs WRITE setTransitionDurationMs NOTIFY transitionChanged)
    Q_PROPERTY(int transitionDirection READ transitionDirection WRITE setTransitionDirection NOTIFY transitionChanged)
    Q_PROPERTY(int transitionEasing READ transitionEasing WRITE setTransitionEasing NOTIFY transitionChanged)
    Q_PROPERTY(double transitionSoftness READ transitionSoftness WRITE setTransitionSoftness NOTIFY transitionChanged)
    Q_PROPERTY(QVariantList legs READ legsVariant NOTIFY legsChanged)
    Q_PROPERTY(int parameterisation READ parameterisation NOTIFY parameterisationChanged)
    Q_PROPERTY(bool hasGeometry READ hasGeometry NOTIFY geometryChanged)
    Q_PROPERTY(QVariantList sections READ sectionsVariant NOTIFY geometryChanged)
    Q_PROPERTY(int cabinetPixelW READ cabinetPixelW NOTIFY geometryChanged)
    Q_PROPERTY(int cabinetPixelH READ cabinetPixelH NOTIFY geometryChanged)
    Q_PROPERTY(double cabinetPitchMm READ cabinetPitchMm NOTIFY geometryChanged)
    Q_PROPERTY(bool hasMapping READ hasMapping NOTIFY mappingChanged)
    Q_PROPERTY(int mappingCabinetsPerRow READ mappingCabinetsPerRow NOTIFY mappingChanged)
    Q_PROPERTY(int mappingRows READ mappingRows NOTIFY mappingChanged)
    Q_PROPERTY(int mappingOriginX READ mappingOriginX NOTIFY mappingChanged)
    Q_PROPERTY(int mappingOriginY READ mappingOriginY NOTIFY mappingChanged)
    Q_PROPERTY(QVariantList mappingBands READ mappingBandsVariant NOTIFY mappingChanged)
    Q_PROPERTY(int outputRasterWidth READ outputRasterWidth NOTIFY mappingChanged)
    Q_PROPERTY(int outputRasterHeight READ outputRasterHeight NOTIFY mappingChanged)

public:
    // Each side of the configured resolution is kept within this range: the
    // renderer is asked for a texture of that size.
    static constexpr int kMinResolution = 1;
    static constexpr int kMaxResolution = 16384;

    // A new id.
    explicit CanvasData(QObject *parent = nullptr);
    CanvasData(const QString &id, QObject *parent);
    ~CanvasData() override;

    // Null, creating nothing, when "canvasId" is missing, empty or not a
    // string; otherwise never fails: mistyped keys read as the defaults and
    // numbers are brought into range.
    static CanvasData *fromJson(const QJsonObject &json, QObject *parent);
    // "kind" only for a strip canvas, "idle" only with idle content.
    QJsonObject toJson() const;

    QString canvasId() const { return m_id; }
    QString name() const { return m_name; }
    bool connected() const { return m_connected; }
    bool show() const { return m_show; }
    bool enabled() const { return m_enabled; }
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    programimage::OutputFit fitMode() const { return m_fitMode; }
    const CanvasIdleContent &idleContent() const { return m_idle; }
    const QList<Leg> &legs() const { return m_legs; }
    QSize resolution() const { return m_resolution; }
    int resolutionWidth() const { return m_resolution.width(); }
    int resolutionHeight() const { return m_resolution.height(); }
    int transitionType() const { return m_transitionType; }
    int transitionDurationMs() const { return m_transitionDurationMs; }
    int transitionDirection() const { return m_transitionDirection; }
    double transitionSoftness() const { return m_transitionSoftness; }
    int transitionEasing() const { return m_transitionEasing; }

    void setName(const QString &name);
    // Run-time only: never stored, no configChanged.
    void setConnected(bool connected);
    void setShow(bool show);
    void setEnabled(bool enabled);
    void setAlwaysOnTop(bool onTop);
    void setFitMode(programimage::OutputFit fit);
    void setIdleContent(const CanvasIdleContent &idle);
    // Each side is clamped to kMinResolution..kMaxResolution.
    void setResolution(const QSize &size);
    void setResolutionWidth(int width);
    void setResolutionHeight(int height);
    // Out of 0..4 is a cut.
    void setTransitionType(int type);
    // Negative is 0.
    void setTransitionDurationMs(int ms);
    // Clamped to 0..3.
    void setTransitionDirection(int direction);
    // A value that is not a number is 0: the store cannot hold it.
    void setTransitionSoftness(double softness);
    // Above 0 is smoothstep (1), else linear (0).
    void setTransitionEasing(int easing);

    // Nothing for an equal list; otherwise legsChanged, then either
    // configChanged or, when the LED surface that shapes the canvas
    // changed, what republish(true) announces.
    void setLegs(const QList<Leg> &legs);
    // Not owned; may be null. Recomputes the announced shape silently.
    void setOutputSource(const OutputSource *source);
    const OutputSource *outputSource() const { return m_outputs; }
    // Announces what changed in the derived shape since the last
    // announcement; configChanged as well when asked.
    void republish(bool announceConfig);

    // The first leg, in leg order, whose output is an LED surface; null
    // without an output source or such a leg.
    const SurfaceOutput *shapeOutput() const;
    // 0 a wall or plain rectangle, 1 an LED perimeter strip.
    int parameterisation() const;
    bool hasGeometry() const;
    SurfaceGeometry fullGeometry() const;
    // Without the trailing unassigned run.
    SurfaceGeometry geometry() const;
    int cabinetPixelW() const;
    int cabinetPixelH() const;
    double cabinetPitchMm() const;
    bool hasMapping() const;
    // Six zeros without a fold.
    SurfaceMapping mapping() const;
    int mappingCabinetsPerRow() const { return mapping().cabinetsPerRow; }
    int mappingRows() const { return mapping().rows; }
    int mappingOriginX() const { return mapping().originX; }
    int mappingOriginY() const { return mapping().originY; }
    QList<MappingQuad> outputQuads() const;
    // The size the picture leaves the canvas in.
    QSize outputRasterSize() const;
    int outputRasterWidth() const { return outputRasterSize().width(); }
    int outputRasterHeight() const { return outputRasterSize().height(); }
    // The shape output's strip size; QSize(-1, -1) when there is none.
    QSize surfaceRaster() const;
    transitions::TransitionSpec transition() const;
    // A strip canvas renders unfolded, at strip size.
    engine::CanvasConfig toEngineConfig() const;

    QVariantList legsVariant() const;
    QVariantList sectionsVariant() const;
    QVariantList mappingBandsVariant() const;

signals:
    void nameChanged();
    void parameterisationChanged();
    void geometryChanged();
    void shapeChanged();
    void mappingChanged();
    void connectedChanged();
    void showChanged();
    void enabledChanged();
    void alwaysOnTopChanged();
    void fitModeChanged();
    void idleContentChanged();
    void legsChanged();
    void resolutionChanged();
    void transitionChanged();
    void configChanged();

private:
    QString shapeOutputId() const;
    // The strip size of the shape output when it is a size, else the
    // configured resolution.
    QSize stripOrConfiguredSize() const;
    void storeTransition(int type, int durationMs, int direction, double softness, int easing);
    void captureShape();

    QString m_id;
    const OutputSource *m_outputs = nullptr;
    int m_publishedParameterisation = 0;
    SurfaceGeometry m_publishedGeometry;
    SurfaceMapping m_publishedMapping;
    QString m_publishedShapeId;
    int m_ownParameterisation = 0;
    QString m_name;
    bool m_connected = false;
    bool m_show = true;
    bool m_enabled = true;
    bool m_alwaysOnTop = false;
    programimage::OutputFit m_fitMode = programimage::OutputFit::Fit;
    CanvasIdleContent m_idle;
    QList<Leg> m_legs;
    QSize m_resolution{1920, 1080};
    int m_transitionType = 0;
    int m_transitionDurationMs = 300;
    int m_transitionDirection = 0;
    double m_transitionSoftness = 0.0;
    int m_transitionEasing = 0;
};
