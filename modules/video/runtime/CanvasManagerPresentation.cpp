#include "modules/video/runtime/CanvasManager.h"

#include "engine/screens/CanvasMonitor.h"
#include "engine/screens/PresentationTargets.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/Leg.h"
#include "modules/outputs/models/OutputSource.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/outputs/models/ProductionKey.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/CanvasWindow.h"

#include <set>
#include <string>
#include <vector>

namespace {

// A display or an LED surface: the outputs a canvas is shown on by a window.
const PhysicalOutput *windowOutput(const OutputSource *source, const Leg &leg)
{
    if (!source)
        return nullptr;
    const PhysicalOutput *output = source->output(leg.physicalOutputId);
    if (!output || (output->kind() != OutputKind::Display && output->kind() != OutputKind::Surface))
        return nullptr;
    return output;
}

const Leg *legForAddress(const CanvasData *canvas, const OutputSource *source, const QString &address)
{
    if (!canvas || !source || address.isEmpty())
        return nullptr;
    for (const Leg &leg : canvas->legs()) {
        if (!leg.enabled)
            continue;
        const PhysicalOutput *output = windowOutput(source, leg);
        if (output && output->address == address)
            return &leg;
    }
    return nullptr;
}

} // namespace

void CanvasManager::refreshPresentation()
{
    if (!m_config || m_config->saveSuspended())
        return;
    applyPresentation();
}

void CanvasManager::applyPresentation()
{
    if (!m_config)
        return;
    std::set<std::string> available;
    if (m_monitor) {
        for (const auto &screen : m_monitor->availableScreens())
            available.insert(screen.id.toStdString());
    }
    std::vector<engine::detail::CanvasPresentationInput> inputs;
    const QList<CanvasData *> canvases = m_config->canvases();
    for (CanvasData *canvas : canvases) {
        engine::detail::CanvasPresentationInput input;
        input.canvasId = canvas->canvasId().toStdString();
        bool connected = false;
        for (const QString &screen : screenIdsFor(canvas, m_outputs)) {
            input.screenIds.push_back(screen.toStdString());
            connected = connected || available.count(input.screenIds.back()) > 0;
        }
        input.wanted = canvas->show() && canvas->enabled() && !m_config->playsNowhere(canvas);
        if (m_monitor)
            canvas->setConnected(connected);
        inputs.push_back(std::move(input));
    }

    QList<QString> order;
    QHash<QString, QList<PresentationTargetRow>> byCanvas;
    for (const auto &target : engine::detail::presentationTargets(inputs, available)) {
        const QString id = QString::fromStdString(target.canvasId);
        if (!byCanvas.contains(id))
            order.append(id);
        byCanvas[id].append(PresentationTargetRow{target.kind, QString::fromStdString(target.screenId)});
    }
    for (const QString &id : std::as_const(order)) {
        if (CanvasData *canvas = m_config->canvasById(id))
            applyTargets(canvas, byCanvas.value(id));
    }
}

void CanvasManager::applyTargets(CanvasData *canvas, const QList<PresentationTargetRow> &targets)
{
    const QString id = canvas->canvasId();
    QList<DesiredWindow> desired;
    const auto hasFloating = [&desired] {
        return std::any_of(desired.cbegin(), desired.cend(), [](const DesiredWindow &w) { return w.kind == Floating; });
    };
    for (const PresentationTargetRow &target : targets) {
        if (target.kind == Hidden)
            continue;
        DesiredWindow window;
        window.screenId = target.screenId;
        window.kind = target.kind;
        window.pixelExact = canvas->parameterisation() == 1;
        window.group = primaryGroupFor(id);
        const PhysicalOutput *output =
            target.kind == FullScreen ? legOutputForAddress(canvas, target.screenId) : nullptr;
        if (output) {
            if (m_windowedProbe && m_windowedProbe(output->outputId)) {
                // Windowed displays of a canvas share its one floating window.
                if (hasFloating())
                    continue;
                window.screenId.clear();
                window.kind = Floating;
            } else {
                window.pixelExact = window.pixelExact || output->kind() == OutputKind::Surface;
                if (output->kind() == OutputKind::Display)
                    window.positionHint = static_cast<const DisplayOutput *>(output)->pos;
                window.latencyOffsetNs = output->latencyOffsetNs;
                window.group = productionGroup(output->syncGroupId);
                window.fitMode = legFitModeForAddress(canvas, target.screenId);
            }
        }
        desired.append(window);
    }

    for (const WindowKey &key : windowKeysOf(id)) {
        const Current current = m_current.value(key);
        const bool kept = std::any_of(desired.cbegin(), desired.cend(), [&](const DesiredWindow &w) {
            return w.screenId == key.second && w.kind == current.kind && w.group == current.group;
        });
        if (!kept) {
            detachWindow(id, key.second, true);
            m_current.remove(key);
        }
    }

    for (const DesiredWindow &window : std::as_const(desired)) {
        const WindowKey key{id, window.screenId};
        if (m_current.contains(key)) {
            if (CanvasWindow *open = m_windows.value(key)) {
                open->setPresentationOffsetNs(window.latencyOffsetNs);
                if (window.kind == FullScreen)
                    open->setFitMode(window.fitMode);
            }
            continue;
        }
        if (window.kind == Floating) {
            attachFloatingWindow(canvas);
        } else if (m_monitor) {
            if (QScreen *screen = m_monitor->resolveScreen(window.screenId, window.positionHint)) {
                attachFullscreenWindow(canvas, screen, window.pixelExact, window.screenId, window.latencyOffsetNs,
                                       window.group, window.fitMode);
            }
        }
        m_current.insert(key, Current{window.kind, window.group});
    }
}

void CanvasManager::attachFloatingWindow(CanvasData *canvas)
{
    const QString id = canvas->canvasId();
    const QSize raster = canvas->outputRasterSize();
    const QString title = floatingWindowTitle(canvas);
    const QString group = primaryGroupFor(id);
    CanvasCompositor *compositor = acquireCompositor(id, group, canvas->parameterisation());
    const QSize size = raster.width() >= 1 ? QSize(480, 480 * raster.height() / raster.width()) : QSize(480, 270);
    auto *window = new CanvasWindow(id, CanvasWindow::Mode::Floating, nullptr, title, size, compositor, this);
    window->setContentAspectLock(raster.width(), raster.height());
    window->setFitMode(programimage::OutputFit::Fill);
    window->setContentSize(raster);
    window->setAlwaysOnTop(canvas->alwaysOnTop());
    registerWindow({id, QString()}, window, false, 0, group);
}

QString CanvasManager::floatingWindowTitle(const CanvasData *canvas)
{
    const QSize raster = canvas->outputRasterSize();
    return QStringLiteral("%1 (%2x%3)").arg(canvas->name()).arg(raster.width()).arg(raster.height());
}

void CanvasManager::refreshFloatingWindowTitle(const CanvasData *canvas)
{
    if (CanvasWindow *window = m_windows.value({canvas->canvasId(), QString()}))
        window->setTitle(floatingWindowTitle(canvas));
}

void CanvasManager::attachFullscreenWindow(CanvasData *canvas, QScreen *screen, bool pixelExact,
                                           const QString &screenId, qint64 latencyOffsetNs, const QString &group,
                                           programimage::OutputFit fit)
{
    const QString id = canvas->canvasId();
    CanvasCompositor *compositor = acquireCompositor(id, group, canvas->parameterisation());
    auto *window = new CanvasWindow(id, CanvasWindow::Mode::Fullscreen, screen, QString(), QSize(-1, -1),
                                    compositor, this);
    window->setFitMode(fit);
    window->setContentSize(canvas->outputRasterSize());
    registerWindow({id, screenId}, window, pixelExact, latencyOffsetNs, group);
}

void CanvasManager::registerWindow(const WindowKey &key, CanvasWindow *window, bool pixelExact,
                                   qint64 latencyOffsetNs, const QString &group)
{
    const QString g = productionGroup(group);
    m_windows.insert(key, window);
    m_windowGroups.insert(key, g);
    connect(window, &CanvasWindow::visibilityChanged, this, [this, canvasId = key.first](bool visible) {
        if (visible)
            return;
        // The operator closed it: the canvas is hidden, and stays hidden.
        if (CanvasData *canvas = canvasById(canvasId))
            canvas->setShow(false);
    });
    if (CanvasRenderer *renderer = window->canvasRendererItem())
        renderer->setPixelExact(pixelExact);
    promotePacerIfNeeded(key.first, g);
    window->setProductionDriving(m_pacers.value({key.first, g}, QString()) == key.second &&
                                 m_pacers.contains({key.first, g}));
    window->setClockService(clockService());
    window->setPresentationOffsetNs(latencyOffsetNs);
    window->setWindowVisible(true);
    applyPresentationRate(key.first, g);
}

void CanvasManager::detachWindow(const QString &canvasId, const QString &screenId, bool promote)
{
    const WindowKey key{canvasId, screenId};
    CanvasWindow *window = m_windows.take(key);
    if (!window)
        return;
    disconnect(window, nullptr, this, nullptr);
    dropDisplayRenderer(key);
    reapplyStreamRate(canvasId);
    window->deleteLater();
    const QString group = m_windowGroups.take(key);
    releaseCompositor(canvasId, group);
    applyPresentationRate(canvasId, group);
    if (promote)
        promotePacerIfNeeded(canvasId, productionGroup(group));
}

void CanvasManager::detachAllWindows(const QString &canvasId)
{
    for (auto it = m_pacers.begin(); it != m_pacers.end();) {
        if (it.key().first == canvasId)
            it = m_pacers.erase(it);
        else
            ++it;
    }
    for (const WindowKey &key : windowKeysOf(canvasId))
        detachWindow(canvasId, key.second, false);
}

QList<CanvasManager::WindowKey> CanvasManager::windowKeysOf(const QString &canvasId) const
{
    QList<WindowKey> keys;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it.key().first == canvasId)
            keys.append(it.key());
    }
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it) {
        if (it.key().first == canvasId && !keys.contains(it.key()))
            keys.append(it.key());
    }
    return keys;
}

void CanvasManager::refreshLegParameters(const QString &canvasId)
{
    const CanvasData *canvas = canvasById(canvasId);
    for (const WindowKey &key : windowKeysOf(canvasId)) {
        CanvasWindow *window = m_windows.value(key);
        if (!window)
            continue;
        const PhysicalOutput *output = legOutputForAddress(canvas, key.second);
        window->setPresentationOffsetNs(output ? output->latencyOffsetNs : 0);
        if (m_current.value(key).kind == FullScreen)
            window->setFitMode(legFitModeForAddress(canvas, key.second));
    }
}

QList<QString> CanvasManager::screenIdsFor(const CanvasData *canvas, const OutputSource *source)
{
    QList<QString> ids;
    if (!canvas || !source)
        return ids;
    for (const Leg &leg : canvas->legs()) {
        if (!leg.enabled)
            continue;
        const PhysicalOutput *output = windowOutput(source, leg);
        if (output && !output->address.isEmpty())
            ids.append(output->address);
    }
    return ids;
}

const PhysicalOutput *CanvasManager::legOutputForAddress(const CanvasData *canvas, const QString &address) const
{
    const Leg *leg = legForAddress(canvas, m_outputs, address);
    return leg ? windowOutput(m_outputs, *leg) : nullptr;
}

programimage::OutputFit CanvasManager::legFitModeForAddress(const CanvasData *canvas, const QString &address) const
{
    const Leg *leg = legForAddress(canvas, m_outputs, address);
    return leg ? static_cast<programimage::OutputFit>(leg->fitMode) : programimage::OutputFit::Native;
}

QString CanvasManager::primaryGroupFor(const QString &canvasId) const
{
    const CanvasData *canvas = canvasById(canvasId);
    if (!canvas || !m_outputs)
        return productionGroup(QString());
    for (const Leg &leg : canvas->legs()) {
        if (!leg.enabled)
            continue;
        if (const PhysicalOutput *output = windowOutput(m_outputs, leg))
            return output->syncGroupId;
    }
    return productionGroup(QString());
}

bool CanvasManager::drivesAWindow(const OutputSource *source, const Leg &leg)
{
    return windowOutput(source, leg) != nullptr;
}

QPoint CanvasManager::positionHintFor(const QString &canvasId, const QString &address) const
{
    const PhysicalOutput *output = legOutputForAddress(canvasById(canvasId), address);
    if (!output || output->kind() != OutputKind::Display)
        return QPoint(0, 0);
    return static_cast<const DisplayOutput *>(output)->pos;
}

QVariantList CanvasManager::availableScreens() const
{
    QVariantList list;
    if (!m_monitor)
        return list;
    for (const auto &screen : m_monitor->availableScreens()) {
        list.append(QVariantMap{{QStringLiteral("screenId"), screen.id},
                                {QStringLiteral("name"), screen.label},
                                {QStringLiteral("width"), screen.size.width()},
                                {QStringLiteral("height"), screen.size.height()}});
    }
    return list;
}

bool CanvasManager::identifyScreen(const QString &screenId, const QString &text, const QPoint &positionHint) const
{
    if (!m_monitor || screenId.isEmpty())
        return false;
    return m_monitor->identify(screenId, text, positionHint);
}
