#include "modules/video/runtime/CanvasManager.h"

#include "engine/screens/CanvasMonitor.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/Leg.h"
#include "modules/outputs/models/OutputSource.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"

#include <QScreen>

#include <cmath>

namespace {

QList<Leg> withoutOutput(const QList<Leg> &legs, const QString &outputId)
{
    QList<Leg> kept;
    for (const Leg &leg : legs) {
        if (leg.physicalOutputId != outputId)
            kept << leg;
    }
    return kept;
}

} // namespace

programimage::OutputFit CanvasManager::defaultFitModeFor(const QString &canvasId, const QString &outputId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    const QSize device = outputDeviceRaster(outputId);
    if (!canvas || device.width() < 1 || device.height() < 1)
        return programimage::OutputFit::Native;
    // An output whose pixels match the canvas is driven one to one.
    return device == canvas->outputRasterSize() ? programimage::OutputFit::Native : canvas->fitMode();
}

void CanvasManager::assignOutput(const QString &canvasId, const QString &outputId)
{
    CanvasData *canvas = canvasById(canvasId);
    if (!canvas)
        return;
    if (m_outputs && dynamic_cast<const SurfaceOutput *>(m_outputs->output(outputId))) {
        // A canvas drives at most one LED surface: the configuration swaps it.
        m_config->setCanvasSurface(canvasId, outputId);
        return;
    }
    QList<Leg> legs = withoutOutput(canvas->legs(), outputId);
    Leg leg;
    leg.physicalOutputId = outputId;
    leg.enabled = true;
    leg.fitMode = static_cast<int>(defaultFitModeFor(canvasId, outputId));
    legs.prepend(leg);
    canvas->setLegs(legs);
}

void CanvasManager::unassignOutput(const QString &canvasId, const QString &outputId)
{
    if (CanvasData *canvas = canvasById(canvasId))
        canvas->setLegs(withoutOutput(canvas->legs(), outputId));
}

QString CanvasManager::canvasDrivingOutput(const QString &outputId) const
{
    if (outputId.isEmpty() || !m_config)
        return {};
    for (const CanvasData *canvas : m_config->canvases()) {
        for (const Leg &leg : canvas->legs()) {
            if (leg.enabled && leg.physicalOutputId == outputId)
                return canvas->canvasId();
        }
    }
    return {};
}

QStringList CanvasManager::canvasesUsingOutput(const QString &outputId, bool enabledOnly) const
{
    QStringList ids;
    if (outputId.isEmpty() || !m_config)
        return ids;
    for (const CanvasData *canvas : m_config->canvases()) {
        for (const Leg &leg : canvas->legs()) {
            if (leg.physicalOutputId == outputId && (leg.enabled || !enabledOnly)) {
                ids << canvas->canvasId();
                break;
            }
        }
    }
    return ids;
}

QSize CanvasManager::outputDeviceRaster(const QString &outputId) const
{
    const QSize none(-1, -1);
    const PhysicalOutput *output = m_outputs ? m_outputs->output(outputId) : nullptr;
    if (!output)
        return none;
    const std::optional<QSize> raster = output->nativeRaster();
    if (!raster || raster->width() < 1 || raster->height() < 1)
        return none;
    const auto *display = dynamic_cast<const DisplayOutput *>(output);
    if (!display)
        return *raster;
    // Displays report points; the device raster is in pixels.
    qreal ratio = 1.0;
    if (m_monitor) {
        if (const QScreen *screen = m_monitor->resolveScreen(display->address, display->pos))
            ratio = screen->devicePixelRatio();
    }
    return QSize(static_cast<int>(std::lround(raster->width() * ratio)),
                 static_cast<int>(std::lround(raster->height() * ratio)));
}

QSize CanvasManager::outputRasterSize(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    return canvas ? canvas->outputRasterSize() : QSize(-1, -1);
}

void CanvasManager::setDisplayLatencyOffsetNs(const QString &canvasId, const QString &displayId, qlonglong ns)
{
    PhysicalOutputRegistry *registry = m_config ? m_config->outputs() : nullptr;
    if (!registry)
        return;
    const auto *display = dynamic_cast<const DisplayOutput *>(registry->output(displayId));
    if (!display || display->latencyOffsetNs == ns)
        return;
    std::unique_ptr<PhysicalOutput> edited = display->clone();
    edited->latencyOffsetNs = ns;
    // The renderers pacing on this display take the offset at once. Their
    // cadences were made for the display's screen, which is its address.
    // This comes before the store: a change of the group's lead reported by
    // the registry then has the last word, as a production presents at its
    // group's lead.
    for (auto it = m_displayRenderers.cbegin(); it != m_displayRenderers.cend(); ++it) {
        if (it.key().first == canvasId && it.value() && m_cadences.count(it.value()) &&
            cadenceScreenOf(it.value()) == display->address)
            setCadenceLatencyOffset(it.value(), ns);
    }
    // The windows take the offset on their next leg-parameter pass.
    registry->upsert(*edited);
}

qlonglong CanvasManager::displayLatencyOffsetNs(const QString &canvasId, const QString &displayId) const
{
    Q_UNUSED(canvasId);
    const PhysicalOutput *output = m_outputs ? m_outputs->output(displayId) : nullptr;
    return output ? output->latencyOffsetNs : 0;
}

void CanvasManager::setProgramRingDepth(const QString &canvasId, const QString &group, int depth)
{
    m_productions.setRingDepth(productionKey(canvasId, group), depth);
}
