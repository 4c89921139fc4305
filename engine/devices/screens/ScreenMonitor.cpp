#include "engine/devices/screens/ScreenMonitor.h"

#include "engine/devices/HardwareIdMatch.h"
#include "engine/devices/screens/ScreenCorrelation.h"
#include "engine/devices/screens/ScreenIdentity.h"

#include <QGuiApplication>
#include <QScreen>

namespace devices {

namespace {

constexpr int kRefreshDelayMs = 50;

QString ownSerial(const QScreen *screen)
{
    return screen ? screen->serialNumber() : QString();
}

} // namespace

ScreenMonitor::ScreenMonitor(std::unique_ptr<Provider<Display>> provider, QObject *parent,
                             ScreenFunction nativeKey, ScreenFunction serialNumber)
    : QObject(parent)
    , m_registry(std::move(provider))
    , m_nativeKey(nativeKey ? std::move(nativeKey) : ScreenFunction(&nativeMatchKey))
    , m_serialNumber(serialNumber ? std::move(serialNumber) : ScreenFunction(&ownSerial))
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ScreenMonitor::refresh);

    // Called on the device event thread; the queued call dies with the monitor.
    m_registry.setChangedHandler([this] {
        QMetaObject::invokeMethod(this, [this] { scheduleRefresh(); }, Qt::QueuedConnection);
    });

    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        scheduleRefresh();
    });
    // Dropped at once, so no entry ever holds a screen Qt has deleted.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        dropScreen(screen);
        scheduleRefresh();
    });
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    refresh();
}

ScreenMonitor::ScreenMonitor(std::unique_ptr<Provider<Display>> provider, QObject *parent, Seams seams)
    : ScreenMonitor(std::move(provider), parent, std::move(seams.nativeKey), std::move(seams.serialNumber))
{
}

ScreenMonitor::~ScreenMonitor()
{
    // Waits for a platform change being handled, so none reaches a dying monitor.
    m_registry.setChangedHandler({});
}

void ScreenMonitor::refresh()
{
    m_registry.refresh();
    const std::vector<Display> displays = m_registry.devices();
    const QList<QScreen *> qtScreens = QGuiApplication::screens();

    QList<ScreenKey> keys;
    keys.reserve(qtScreens.size());
    for (QScreen *screen : qtScreens)
        keys.append({m_nativeKey(screen), screen->geometry().topLeft()});
    const QList<qint32> paired = correlateScreens(keys, displays);

    QList<Entry> entries;
    entries.reserve(qtScreens.size());
    for (qsizetype i = 0; i < qtScreens.size(); ++i) {
        Entry entry;
        entry.screen = qtScreens[i];
        entry.matchKey = keys[i].matchKey;
        if (paired[i] >= 0) {
            entry.display = displays[static_cast<std::size_t>(paired[i])];
            entry.hardwareId = QString::fromStdString(entry.display->id);
        } else {
            entry.hardwareId = qtHardwareId(m_serialNumber(qtScreens[i]));
        }
        entries.append(std::move(entry));
    }
    m_entries = std::move(entries);
    emit screensChanged();
}

void ScreenMonitor::scheduleRefresh()
{
    m_refreshTimer.start();
}

void ScreenMonitor::watchScreen(QScreen *screen)
{
    if (!screen)
        return;
    connect(screen, &QScreen::geometryChanged, this, &ScreenMonitor::scheduleRefresh);
    connect(screen, &QScreen::refreshRateChanged, this, &ScreenMonitor::scheduleRefresh);
}

int ScreenMonitor::indexForId(const QString &id, QPoint lastPos) const
{
    std::vector<MatchCandidate> candidates;
    candidates.reserve(static_cast<std::size_t>(m_entries.size()));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        const QPoint corner = entry.screen ? entry.screen->geometry().topLeft() : QPoint();
        candidates.push_back({entry.hardwareId.toStdString(), Point{corner.x(), corner.y()},
                              static_cast<std::int32_t>(i)});
    }
    return matchByHardwareId(id.toStdString(), Point{lastPos.x(), lastPos.y()}, candidates);
}

QScreen *ScreenMonitor::resolve(const QString &id, QPoint lastPos) const
{
    const int index = indexForId(id, lastPos);
    return index < 0 ? nullptr : m_entries[index].screen;
}

std::optional<Display> ScreenMonitor::displayFor(const QScreen *screen) const
{
    if (!screen)
        return std::nullopt;
    for (const Entry &entry : m_entries) {
        if (entry.screen == screen)
            return entry.display;
    }
    return std::nullopt;
}

std::optional<Display> ScreenMonitor::displayForId(const QString &id, QPoint lastPos) const
{
    const int index = indexForId(id, lastPos);
    if (index < 0)
        return std::nullopt;
    return m_entries[index].display;
}

void ScreenMonitor::dropScreen(QScreen *screen)
{
    m_entries.removeIf([screen](const Entry &entry) { return entry.screen == screen; });
}

} // namespace devices
