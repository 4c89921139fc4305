#include "engine/screens/CanvasMonitor.h"

#include "engine/devices/screens/ScreenMonitor.h"
#include "engine/screens/QtScreenIdentity.h"
#include "engine/screens/ScreenIdentifier.h"
#include "engine/screens/ScreensLogging.h"
#include "platform/DisplayProvider.h"

#include <QScreen>

namespace engine {

CanvasMonitor::CanvasMonitor(devices::EventThread &thread, QObject *parent)
    : CanvasMonitor(devices::makeDisplayProvider(thread), parent, {})
{
}

CanvasMonitor::CanvasMonitor(std::unique_ptr<devices::Provider<devices::Display>> provider, QObject *parent,
                             std::function<QString(const QScreen *)> nativeKey,
                             std::function<QString(const QScreen *)> serialNumber)
    : QObject(parent)
    , m_monitor(new devices::ScreenMonitor(std::move(provider), this, std::move(nativeKey),
                                           std::move(serialNumber)))
{
    connect(m_monitor, &devices::ScreenMonitor::screensChanged, this, &CanvasMonitor::relabel);
    relabel();
}

CanvasMonitor::~CanvasMonitor() = default;

void CanvasMonitor::relabel()
{
    QList<Labelled> labelled;
    for (const devices::ScreenMonitor::Entry &entry : m_monitor->screens()) {
        if (!entry.screen)
            continue;
        const QString displayName = entry.display ? QString::fromStdString(entry.display->name) : QString();
        const QString base = detail::displayLabelBase(displayName, entry.screen->manufacturer(),
                                                      entry.screen->model(), entry.screen->name(), entry.matchKey);
        const char *correlated = entry.display ? "true" : "false";
        if (!entry.hardwareId.isEmpty()) {
            qCInfo(svlScreens) << "display" << entry.hardwareId << "label=" << base << "matchKey="
                               << entry.matchKey << "correlated=" << correlated;
        } else {
            qCWarning(svlScreens) << "display not identified, will not be assignable:"
                                  << "qtName=" << entry.screen->name() << "matchKey=" << entry.matchKey
                                  << "correlated=" << correlated << "label=" << base;
        }
        const QSize size = entry.screen->size();
        labelled.append({entry.hardwareId, detail::screenLabel(base, size), size});
    }
    m_labelled = std::move(labelled);
    emit screensChanged();
}

QList<CanvasMonitor::Labelled> CanvasMonitor::availableScreens() const
{
    QList<Labelled> available;
    for (const Labelled &screen : m_labelled) {
        if (!screen.id.isEmpty() && m_monitor->resolve(screen.id, QPoint(0, 0)))
            available.append(screen);
    }
    return available;
}

QScreen *CanvasMonitor::resolveScreen(const QString &id, QPoint lastPos) const
{
    return m_monitor->resolve(id, lastPos);
}

std::optional<devices::Display> CanvasMonitor::displayForId(const QString &id, QPoint lastPos) const
{
    QScreen *screen = m_monitor->resolve(id, lastPos);
    if (!screen)
        return std::nullopt;
    return m_monitor->displayFor(screen).value_or(devices::Display{});
}

bool CanvasMonitor::identify(const QString &id, const QString &label, QPoint lastPos) const
{
    QScreen *screen = m_monitor->resolve(id, lastPos);
    return screen && engine::identify(screen, label);
}

void CanvasMonitor::refresh()
{
    m_monitor->refresh();
}

} // namespace engine
