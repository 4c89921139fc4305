#include "modules/outputs/config/PhysicalOutputRegistry.h"

#include <utility>

PhysicalOutputRegistry::PhysicalOutputRegistry(QObject *parent)
    : AbstractConfigManager(parent)
{
    connect(this, &PhysicalOutputRegistry::outputsChanged, this, [this] { m_dirty = true; });
}

PhysicalOutputRegistry::~PhysicalOutputRegistry() = default;

qsizetype PhysicalOutputRegistry::indexOf(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_outputs.size(); ++i) {
        if (m_outputs.at(i)->outputId == id)
            return i;
    }
    return -1;
}

const PhysicalOutput *PhysicalOutputRegistry::output(const QString &id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : m_outputs.at(index).get();
}

bool PhysicalOutputRegistry::upsert(const PhysicalOutput &output)
{
    if (output.outputId.isEmpty())
        return false;
    if (!output.address.isEmpty()) {
        for (const ValuePtr<PhysicalOutput> &held : std::as_const(m_outputs)) {
            if (held->address == output.address && held->outputId != output.outputId)
                return false;
        }
    }

    ValuePtr<PhysicalOutput> copy(output.clone());
    const qsizetype index = indexOf(output.outputId);
    if (index < 0) {
        m_outputs.append(std::move(copy));
    } else {
        copy->present = m_outputs.at(index)->present;
        m_outputs[index] = std::move(copy);
    }
    emit outputsChanged();
    return true;
}

void PhysicalOutputRegistry::setPresent(const QString &id, bool present)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || m_outputs.at(index)->present == present)
        return;
    m_outputs[index]->present = present;
    emit outputsChanged();
}

void PhysicalOutputRegistry::setPresentFor(const std::function<bool(const PhysicalOutput &)> &filter,
                                           const std::function<bool(const PhysicalOutput &)> &value)
{
    if (!filter || !value)
        return;
    QList<std::pair<QString, bool>> changes;
    for (const ValuePtr<PhysicalOutput> &held : std::as_const(m_outputs)) {
        if (filter(*held))
            changes.append({held->outputId, value(*held)});
    }
    for (const auto &[id, present] : std::as_const(changes))
        setPresent(id, present);
}

void PhysicalOutputRegistry::notifyClaimsChanged()
{
    emit claimsChanged();
    emit syncGroupLeadsChanged();
}

void PhysicalOutputRegistry::saveIfDirty()
{
    if (m_dirty)
        save();
}
