#include "modules/video/runtime/GpuHealth.h"

namespace {
GpuHealth *s_processInstance = nullptr;
}

GpuHealth::GpuHealth(std::optional<gpu::GpuSelection> selection, QObject *parent)
    : QObject(parent)
    , m_selection(std::move(selection))
{
    if (!s_processInstance)
        s_processInstance = this;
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
    Snapshot snapshot;
    snapshot.level = QStringLiteral("ok");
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

void GpuHealth::setNameResolver(std::function<QString(const QString &)> resolver)
{
    m_nameResolver = std::move(resolver);
    refresh();
}

void GpuHealth::refresh()
{
    // Nothing to publish until load and memory are graded: the published
    // values stay at their "ok, idle, memory unknown" start.
}

void GpuHealth::noteVideoStarting()
{
    // Only a tight or critical adapter records the start and warns; without
    // grading the level stays ok.
}
