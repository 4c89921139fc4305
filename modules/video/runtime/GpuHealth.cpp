#include "modules/video/runtime/GpuHealth.h"

#include "modules/core/crash/SentryHandler.h"
#include "modules/video/runtime/VideoGpuLogging.h"

#include <QElapsedTimer>
#include <QVariantMap>

#include <cmath>

namespace {

GpuHealth *s_processInstance = nullptr;

constexpr qint64 kWarningIntervalMs = 30'000;

const char *levelWord(int level)
{
    switch (level) {
    case GpuHealth::Tight:
        return "tight";
    case GpuHealth::Critical:
        return "critical";
    default:
        return "ok";
    }
}

QString breadcrumbLevel(int level)
{
    switch (level) {
    case GpuHealth::Tight:
        return QStringLiteral("warning");
    case GpuHealth::Critical:
        return QStringLiteral("error");
    default:
        return QStringLiteral("info");
    }
}

qint64 processMilliseconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

int busyPercentOf(double busy)
{
    return int(std::lround(busy * 100.0));
}

} // namespace

GpuHealth::GpuHealth(std::optional<gpu::GpuSelection> selection, QObject *parent)
    : QObject(parent)
    , m_selection(std::move(selection))
    , m_headroom(nullptr, video::HeadroomThresholds{})
{
    if (!s_processInstance)
        s_processInstance = this;
    m_breadcrumbSink = [](const QString &level, const QString &message) {
        if (s_sentryHandler)
            s_sentryHandler->addBreadcrumb(QStringLiteral("gpu"), level, message);
    };
    m_clock = &processMilliseconds;
    connect(&m_headroom, &video::GpuHeadroom::levelChanged, this, &GpuHealth::onLevelChanged);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &GpuHealth::refresh);
    m_timer.start();
}

GpuHealth::~GpuHealth()
{
    if (s_processInstance == this)
        s_processInstance = nullptr;
}

GpuHealth *GpuHealth::instance()
{
    return s_processInstance;
}

QString GpuHealth::adapterName() const
{
    return m_selection ? QString::fromStdString(m_selection->adapter.name) : QString();
}

bool GpuHealth::integrated() const
{
    return m_selection && m_selection->adapter.integrated;
}

QString GpuHealth::driverVersion() const
{
    return m_selection ? QString::fromStdString(m_selection->adapter.driverVersion) : QString();
}

QString GpuHealth::selectionSource() const
{
    return m_selection ? QString::fromStdString(gpu::toString(m_selection->source)) : QString();
}

GpuHealth::Snapshot GpuHealth::snapshot() const
{
    const video::LoadSnapshot load = m_headroom.load();
    const video::GpuHeadroom::VideoMemory memory = m_headroom.memory();
    Snapshot snapshot;
    snapshot.level = QString::fromLatin1(levelWord(int(m_headroom.level())));
    snapshot.reason = displayReason(m_headroom.reason());
    snapshot.busyPercent = busyPercentOf(load.busy);
    if (memory.known && memory.budgetBytes > 0) {
        snapshot.memoryUsedMb = int(memory.usedBytes >> 20);
        snapshot.memoryBudgetMb = int(memory.budgetBytes >> 20);
    }
    for (std::size_t i = 0; i < load.rows.size() && i < 5; ++i) {
        const video::GpuLoadMeter::Row &row = load.rows[i];
        snapshot.topSources << QStringLiteral("%1: %2 ms @ %3")
                                   .arg(displayName(QString::fromStdString(row.name)),
                                        QString::number(row.meanMs, 'f', 1),
                                        QString::number(std::lround(row.frames)));
    }
    return snapshot;
}

QString GpuHealth::displayName(const QString &sourceId) const
{
    if (m_nameResolver) {
        const QString name = m_nameResolver(sourceId);
        if (!name.isEmpty())
            return name;
    }
    return sourceId;
}

QString GpuHealth::displayReason(const QString &reason) const
{
    const video::LoadSnapshot load = m_headroom.load();
    if (load.rows.empty() || load.rows.front().name.empty())
        return reason;
    const QString id = QString::fromStdString(load.rows.front().name);
    QString shown = reason;
    return shown.replace(id, displayName(id), Qt::CaseSensitive);
}

void GpuHealth::setNameResolver(std::function<QString(const QString &)> resolver)
{
    m_nameResolver = std::move(resolver);
    refresh();
}

void GpuHealth::setBreadcrumbSink(std::function<void(const QString &, const QString &)> sink)
{
    m_breadcrumbSink = std::move(sink);
}

void GpuHealth::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

void GpuHealth::refresh()
{
    const video::LoadSnapshot load = m_headroom.load();
    const video::GpuHeadroom::VideoMemory memory = m_headroom.memory();
    const int level = int(m_headroom.level());
    const QString reason = displayReason(m_headroom.reason());
    const int busy = busyPercentOf(load.busy);
    const int usedMb = memory.known && memory.budgetBytes > 0 ? int(memory.usedBytes >> 20) : 0;
    const int budgetMb = memory.known ? int(memory.budgetBytes >> 20) : 0;
    if (level != m_level || reason != m_reason || busy != m_busyPercent || usedMb != m_memoryUsedMb
        || budgetMb != m_memoryBudgetMb) {
        m_level = level;
        m_reason = reason;
        m_busyPercent = busy;
        m_memoryUsedMb = usedMb;
        m_memoryBudgetMb = budgetMb;
        emit changed();
    }

    QVariantList rows;
    for (const video::GpuLoadMeter::Row &row : load.rows) {
        rows.append(QVariantMap{{QStringLiteral("name"), displayName(QString::fromStdString(row.name))},
                                {QStringLiteral("ms"), row.meanMs},
                                {QStringLiteral("peakMs"), row.peakMs},
                                {QStringLiteral("fps"), row.frames}});
    }
    if (rows != m_rows) {
        m_rows = rows;
        emit rowsChanged();
    }
}

void GpuHealth::onLevelChanged(video::HeadroomLevel level, const QString &reason)
{
    const QString shown = displayReason(reason);
    qCWarning(svlVideoGpu).noquote() << "GPU headroom" << levelWord(int(level)) << "--" << shown;
    if (m_breadcrumbSink)
        m_breadcrumbSink(breadcrumbLevel(int(level)), shown);
    refresh();
}

void GpuHealth::noteVideoStarting()
{
    const int level = int(m_headroom.level());
    if (level == Ok)
        return;
    if (m_breadcrumbSink)
        m_breadcrumbSink(breadcrumbLevel(level), QStringLiteral("video started at %1").arg(QLatin1String(levelWord(level))));
    const qint64 now = m_clock ? m_clock() : processMilliseconds();
    if (m_warned && now - m_lastWarningMs < kWarningIntervalMs)
        return;
    m_lastWarningMs = now;
    m_warned = true;
    emit videoStartWarning(tr("The GPU is near its limit (%1). Starting more video may drop frames or reset the "
                              "graphics device.")
                               .arg(displayReason(m_headroom.reason())));
}
