#include "modules/video/models/CanvasData.h"

#include "modules/core/config/NewId.h"
#include "modules/outputs/config/SurfaceCabinets.h"
#include "modules/outputs/models/OutputSource.h"
#include "modules/outputs/models/SurfaceOutput.h"

#include <QJsonArray>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int clampResolution(int side)
{
    return std::clamp(side, CanvasData::kMinResolution, CanvasData::kMaxResolution);
}

QSize clampResolution(const QSize &size)
{
    return QSize(clampResolution(size.width()), clampResolution(size.height()));
}

int transitionTypeIn(int type)
{
    return type < 0 || type > 4 ? 0 : type;
}

int directionIn(int direction)
{
    return std::clamp(direction, 0, 3);
}

int easingIn(int easing)
{
    return easing > 0 ? 1 : 0;
}

double softnessIn(double softness)
{
    return std::isfinite(softness) ? softness : 0.0;
}

// A JSON number as an int, clamped to the range before the conversion, so
// that 1e9 or -1e300 cannot overflow; `fallback` when the key is absent or
// not a number.
int intOf(const QJsonObject &json, QLatin1String key, int fallback, int low, int high)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return fallback;
    return int(std::clamp(number, double(low), double(high)));
}

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

bool boolOf(const QJsonObject &json, QLatin1String key, bool fallback)
{
    const QJsonValue value = json.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

bool sameSections(const QList<SurfaceSection> &a, const QList<SurfaceSection> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const SurfaceSection &x = a.at(i);
        const SurfaceSection &y = b.at(i);
        if (x.id != y.id || x.role != y.role || x.tilesWide != y.tilesWide || x.tilesHigh != y.tilesHigh)
            return false;
    }
    return true;
}

bool sameGeometry(const SurfaceGeometry &a, const SurfaceGeometry &b)
{
    return a.cabinet.pixelW == b.cabinet.pixelW && a.cabinet.pixelH == b.cabinet.pixelH
           && a.cabinet.pitchMm == b.cabinet.pitchMm && sameSections(a.sections, b.sections);
}

bool nonEmpty(const QSize &size)
{
    return size.width() > 0 && size.height() > 0;
}

} // namespace

CanvasData::CanvasData(QObject *parent)
    : CanvasData(newId(), parent)
{
}

CanvasData::CanvasData(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{
}

CanvasData::~CanvasData() = default;

// --- JSON ------------------------------------------------------------------------

CanvasData *CanvasData::fromJson(const QJsonObject &json, QObject *parent)
{
    const QJsonValue idValue = json.value(QLatin1String("canvasId"));
    const QString id = idValue.isString() ? idValue.toString() : QString();
    if (id.isEmpty())
        return nullptr;

    auto *canvas = new CanvasData(id, parent);
    const QJsonValue name = json.value(QLatin1String("name"));
    canvas->m_name = name.isString() ? name.toString() : QString();
    canvas->m_ownParameterisation = intOf(json, QLatin1String("kind"), 0, 0, 1);
    canvas->m_resolution = QSize(intOf(json, QLatin1String("resolutionWidth"), 1920, kMinResolution, kMaxResolution),
                                 intOf(json, QLatin1String("resolutionHeight"), 1080, kMinResolution, kMaxResolution));

    if (json.contains(QLatin1String("transitionType"))) {
        canvas->m_transitionType = transitionTypeIn(intOf(json, QLatin1String("transitionType"), 0, kIntMin, kIntMax));
        canvas->m_transitionDurationMs = intOf(json, QLatin1String("transitionDurationMs"), 300, 0, kIntMax);
        canvas->m_transitionDirection = directionIn(intOf(json, QLatin1String("transitionDirection"), 0, kIntMin, kIntMax));
        const QJsonValue softness = json.value(QLatin1String("transitionSoftness"));
        canvas->m_transitionSoftness = softness.isDouble() ? softnessIn(softness.toDouble()) : 0.0;
        canvas->m_transitionEasing = easingIn(intOf(json, QLatin1String("transitionEasing"), 0, kIntMin, kIntMax));
    } else {
        // The older form knew a cut and a dip to black.
        canvas->m_transitionType = intOf(json, QLatin1String("defaultTransition"), 0, kIntMin, kIntMax) == 1 ? 2 : 0;
        canvas->m_transitionDurationMs = intOf(json, QLatin1String("fadeDurationMs"), 300, 0, kIntMax);
    }

    canvas->m_show = boolOf(json, QLatin1String("show"), true);
    canvas->m_alwaysOnTop = boolOf(json, QLatin1String("alwaysOnTop"), false);
    const int fit = intOf(json, QLatin1String("fitMode"), 1, kIntMin, kIntMax);
    canvas->m_fitMode = static_cast<programimage::OutputFit>(fit < 0 || fit > 2 ? 1 : fit);
    canvas->m_enabled = boolOf(json, QLatin1String("enabled"), true);
    const QJsonValue idle = json.value(QLatin1String("idle"));
    if (idle.isObject())
        canvas->m_idle = CanvasIdleContent::fromJson(idle.toObject());

    const QJsonArray legs = json.value(QLatin1String("legs")).toArray();
    canvas->m_legs.reserve(legs.size());
    for (const QJsonValue &leg : legs)
        canvas->m_legs.append(Leg::fromJson(leg.toObject()));
    return canvas;
}

QJsonObject CanvasData::toJson() const
{
    QJsonObject json{
        {QStringLiteral("canvasId"), m_id},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("resolutionWidth"), m_resolution.width()},
        {QStringLiteral("resolutionHeight"), m_resolution.height()},
        {QStringLiteral("transitionType"), m_transitionType},
        {QStringLiteral("transitionDurationMs"), m_transitionDurationMs},
        {QStringLiteral("transitionDirection"), m_transitionDirection},
        {QStringLiteral("transitionSoftness"), m_transitionSoftness},
        {QStringLiteral("transitionEasing"), m_transitionEasing},
        {QStringLiteral("show"), m_show},
        {QStringLiteral("alwaysOnTop"), m_alwaysOnTop},
        {QStringLiteral("fitMode"), int(m_fitMode)},
        {QStringLiteral("enabled"), m_enabled},
    };
    if (m_ownParameterisation != 0)
        json.insert(QStringLiteral("kind"), m_ownParameterisation);
    if (m_idle.kind != CanvasIdleContent::None)
        json.insert(QStringLiteral("idle"), m_idle.toJson());
    QJsonArray legs;
    for (const Leg &leg : m_legs)
        legs.append(leg.toJson());
    json.insert(QStringLiteral("legs"), legs);
    return json;
}

// --- setters ---------------------------------------------------------------------

void CanvasData::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    emit configChanged();
}

void CanvasData::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

void CanvasData::setShow(bool show)
{
    if (show == m_show)
        return;
    m_show = show;
    emit showChanged();
    emit configChanged();
}

void CanvasData::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    emit configChanged();
}

void CanvasData::setAlwaysOnTop(bool onTop)
{
    if (onTop == m_alwaysOnTop)
        return;
    m_alwaysOnTop = onTop;
    emit alwaysOnTopChanged();
    emit configChanged();
}

void CanvasData::setFitMode(programimage::OutputFit fit)
{
    if (fit == m_fitMode)
        return;
    m_fitMode = fit;
    emit fitModeChanged();
    emit configChanged();
}

void CanvasData::setIdleContent(const CanvasIdleContent &idle)
{
    if (idle == m_idle)
        return;
    m_idle = idle;
    emit idleContentChanged();
    emit configChanged();
}

void CanvasData::setResolution(const QSize &size)
{
    const QSize clamped = clampResolution(size);
    if (clamped == m_resolution)
        return;
    m_resolution = clamped;
    emit resolutionChanged();
    // The raster size and the single band fall back to the resolution.
    emit mappingChanged();
    emit configChanged();
}

void CanvasData::setResolutionWidth(int width)
{
    setResolution(QSize(width, m_resolution.height()));
}

void CanvasData::setResolutionHeight(int height)
{
    setResolution(QSize(m_resolution.width(), height));
}

void CanvasData::storeTransition(int type, int durationMs, int direction, double softness, int easing)
{
    if (type == m_transitionType && durationMs == m_transitionDurationMs && direction == m_transitionDirection
        && softness == m_transitionSoftness && easing == m_transitionEasing)
        return;
    m_transitionType = type;
    m_transitionDurationMs = durationMs;
    m_transitionDirection = direction;
    m_transitionSoftness = softness;
    m_transitionEasing = easing;
    emit transitionChanged();
    emit configChanged();
}

void CanvasData::setTransitionType(int type)
{
    storeTransition(transitionTypeIn(type), m_transitionDurationMs, m_transitionDirection, m_transitionSoftness,
                    m_transitionEasing);
}

void CanvasData::setTransitionDurationMs(int ms)
{
    storeTransition(m_transitionType, std::max(ms, 0), m_transitionDirection, m_transitionSoftness,
                    m_transitionEasing);
}

void CanvasData::setTransitionDirection(int direction)
{
    storeTransition(m_transitionType, m_transitionDurationMs, directionIn(direction), m_transitionSoftness,
                    m_transitionEasing);
}

void CanvasData::setTransitionSoftness(double softness)
{
    storeTransition(m_transitionType, m_transitionDurationMs, m_transitionDirection, softnessIn(softness),
                    m_transitionEasing);
}

void CanvasData::setTransitionEasing(int easing)
{
    storeTransition(m_transitionType, m_transitionDurationMs, m_transitionDirection, m_transitionSoftness,
                    easingIn(easing));
}

// --- legs and shape --------------------------------------------------------------

void CanvasData::setLegs(const QList<Leg> &legs)
{
    if (legs == m_legs)
        return;
    const QString shapeBefore = shapeOutputId();
    m_legs = legs;
    emit legsChanged();
    if (shapeOutputId() == shapeBefore)
        emit configChanged();
    else
        republish(true);
}

void CanvasData::setOutputSource(const OutputSource *source)
{
    if (source == m_outputs)
        return;
    m_outputs = source;
    captureShape();
}

void CanvasData::captureShape()
{
    m_publishedParameterisation = parameterisation();
    m_publishedShapeId = shapeOutputId();
    m_publishedGeometry = fullGeometry();
    m_publishedMapping = mapping();
}

void CanvasData::republish(bool announceConfig)
{
    const int parameterisationBefore = m_publishedParameterisation;
    const QString shapeBefore = m_publishedShapeId;
    const SurfaceGeometry geometryBefore = m_publishedGeometry;
    const SurfaceMapping mappingBefore = m_publishedMapping;
    captureShape();

    const bool geometryChangedNow = !sameGeometry(geometryBefore, m_publishedGeometry);
    if (shapeBefore != m_publishedShapeId)
        emit shapeChanged();
    if (geometryChangedNow)
        emit geometryChanged();
    if (parameterisationBefore != m_publishedParameterisation)
        emit parameterisationChanged();
    if (geometryChangedNow || !(mappingBefore == m_publishedMapping))
        emit mappingChanged();
    if (announceConfig)
        emit configChanged();
}

const SurfaceOutput *CanvasData::shapeOutput() const
{
    if (!m_outputs)
        return nullptr;
    for (const Leg &leg : m_legs) {
        if (const auto *surface = dynamic_cast<const SurfaceOutput *>(m_outputs->output(leg.physicalOutputId)))
            return surface;
    }
    return nullptr;
}

QString CanvasData::shapeOutputId() const
{
    const SurfaceOutput *surface = shapeOutput();
    return surface ? surface->outputId : QString();
}

int CanvasData::parameterisation() const
{
    const SurfaceOutput *surface = shapeOutput();
    return surface ? surface->parameterisation : m_ownParameterisation;
}

bool CanvasData::hasGeometry() const
{
    return shapeOutput() != nullptr;
}

SurfaceGeometry CanvasData::fullGeometry() const
{
    const SurfaceOutput *surface = shapeOutput();
    return surface ? surface->geometry : SurfaceGeometry();
}

SurfaceGeometry CanvasData::geometry() const
{
    const SurfaceOutput *surface = shapeOutput();
    return surface ? assignedGeometry(surface->geometry) : SurfaceGeometry();
}

int CanvasData::cabinetPixelW() const
{
    return geometry().cabinet.pixelW;
}

int CanvasData::cabinetPixelH() const
{
    return geometry().cabinet.pixelH;
}

double CanvasData::cabinetPitchMm() const
{
    return geometry().cabinet.pitchMm;
}

bool CanvasData::hasMapping() const
{
    const SurfaceOutput *surface = shapeOutput();
    return surface && surface->fold.has_value();
}

SurfaceMapping CanvasData::mapping() const
{
    const SurfaceOutput *surface = shapeOutput();
    return surface && surface->fold ? *surface->fold : SurfaceMapping();
}

QList<MappingQuad> CanvasData::outputQuads() const
{
    const SurfaceOutput *surface = shapeOutput();
    if (!surface || !surface->fold)
        return {};
    return mappingQuads(surface->geometry, *surface->fold);
}

QSize CanvasData::surfaceRaster() const
{
    const SurfaceOutput *surface = shapeOutput();
    if (!surface)
        return QSize(-1, -1);
    const QSize strip = surface->geometry.resolution();
    return nonEmpty(strip) ? strip : QSize(-1, -1);
}

QSize CanvasData::stripOrConfiguredSize() const
{
    const QSize strip = surfaceRaster();
    return nonEmpty(strip) ? strip : m_resolution;
}

QSize CanvasData::outputRasterSize() const
{
    const SurfaceOutput *surface = shapeOutput();
    if (!surface)
        return m_resolution;
    if (surface->fold) {
        const QSize raster = rasterFor(surface->geometry, *surface->fold);
        if (nonEmpty(raster))
            return raster;
    }
    return stripOrConfiguredSize();
}

transitions::TransitionSpec CanvasData::transition() const
{
    transitions::TransitionSpec spec;
    spec.type = static_cast<transitions::TransitionSpec::Type>(m_transitionType);
    spec.durationNs = std::int64_t{m_transitionDurationMs} * 1'000'000;
    spec.easing = static_cast<transitions::TransitionSpec::Easing>(m_transitionEasing);
    spec.direction = static_cast<transitions::TransitionSpec::Direction>(m_transitionDirection);
    spec.softness = m_transitionSoftness;
    return transitions::normalized(spec);
}

engine::CanvasConfig CanvasData::toEngineConfig() const
{
    return engine::CanvasConfig{m_id, stripOrConfiguredSize()};
}

QVariantList CanvasData::legsVariant() const
{
    QVariantList rows;
    rows.reserve(m_legs.size());
    for (const Leg &leg : m_legs) {
        const PhysicalOutput *output = m_outputs ? m_outputs->output(leg.physicalOutputId) : nullptr;
        rows.append(QVariantMap{
            {QStringLiteral("physicalOutputId"), leg.physicalOutputId},
            {QStringLiteral("label"), output ? output->label : QString()},
            {QStringLiteral("kind"), output ? int(output->kind()) : 0},
            {QStringLiteral("present"), output ? output->present : false},
            {QStringLiteral("enabled"), leg.enabled},
            {QStringLiteral("fitMode"), leg.fitMode},
        });
    }
    return rows;
}

QVariantList CanvasData::sectionsVariant() const
{
    const SurfaceGeometry assigned = geometry();
    QVariantList rows;
    for (int i = 0; i < assigned.sections.size(); ++i) {
        const SurfaceSection &section = assigned.sections.at(i);
        const QRect rect = assigned.sectionRectPx(i);
        rows.append(QVariantMap{
            {QStringLiteral("role"), section.role},
            {QStringLiteral("tilesWide"), section.tilesWide},
            {QStringLiteral("tilesHigh"), section.tilesHigh},
            {QStringLiteral("widthPx"), rect.width()},
            {QStringLiteral("heightPx"), rect.height()},
        });
    }
    return rows;
}

QVariantList CanvasData::mappingBandsVariant() const
{
    QList<MappingQuad> quads = outputQuads();
    if (quads.isEmpty()) {
        const QRect whole(QPoint(0, 0), stripOrConfiguredSize());
        quads.append(MappingQuad{whole, whole, 0});
    }
    QVariantList bands;
    bands.reserve(quads.size());
    for (const MappingQuad &quad : std::as_const(quads)) {
        bands.append(QVariantMap{
            {QStringLiteral("srcX"), quad.source.x()},
            {QStringLiteral("srcW"), quad.source.width()},
            {QStringLiteral("dstX"), quad.target.x()},
            {QStringLiteral("dstY"), quad.target.y()},
            {QStringLiteral("dstW"), quad.target.width()},
            {QStringLiteral("dstH"), quad.target.height()},
            {QStringLiteral("row"), quad.row},
        });
    }
    return bands;
}
