#include "modules/outputs/config/PhysicalOutputRegistry.h"

#include "modules/core/persistence/Stores.h"
#include "modules/outputs/config/OutputRepository.h"

#include <algorithm>
#include <utility>

PhysicalOutputRegistry::PhysicalOutputRegistry(QObject *parent)
    : AbstractConfigManager(parent)
{
    connect(this, &PhysicalOutputRegistry::outputsChanged, this, [this] { m_dirty = true; });
    connect(this, &PhysicalOutputRegistry::syncGroupsChanged, this, [this] { m_dirty = true; });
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

void PhysicalOutputRegistry::setEnabledClaimProbe(NamesProbe probe)
{
    m_enabledClaimProbe = std::move(probe);
}

void PhysicalOutputRegistry::setHolderProbe(NamesProbe probe)
{
    m_holderProbe = std::move(probe);
}

void PhysicalOutputRegistry::setConnectionProbe(NamesProbe probe)
{
    m_connectionProbe = std::move(probe);
}

void PhysicalOutputRegistry::setAddressedProbe(AddressedProbe probe)
{
    m_addressedProbe = std::move(probe);
}

QStringList PhysicalOutputRegistry::enabledClaimsOn(const QString &outputId) const
{
    return m_enabledClaimProbe ? m_enabledClaimProbe(outputId) : QStringList();
}

QStringList PhysicalOutputRegistry::holdersOn(const QString &outputId) const
{
    return m_holderProbe ? m_holderProbe(outputId) : QStringList();
}

QStringList PhysicalOutputRegistry::connectionsOn(const QString &outputId) const
{
    return m_connectionProbe ? m_connectionProbe(outputId) : enabledClaimsOn(outputId);
}

bool PhysicalOutputRegistry::drivenNow(const QString &outputId) const
{
    return m_enabledClaimProbe && !m_enabledClaimProbe(outputId).isEmpty();
}

bool PhysicalOutputRegistry::upsert(const PhysicalOutput &output)
{
    if (output.outputId.isEmpty())
        return false;
    const qsizetype index = indexOf(output.outputId);
    const PhysicalOutput *stored = index < 0 ? nullptr : m_outputs.at(index).get();
    const bool addressUnchanged = stored ? stored->address == output.address : output.address.isEmpty();

    // Only a new or changed address is checked: two outputs that came from
    // the store with one address must stay editable in everything else.
    if (!addressUnchanged && !output.address.isEmpty()) {
        for (const ValuePtr<PhysicalOutput> &held : std::as_const(m_outputs)) {
            if (held->address == output.address && held->outputId != output.outputId)
                return false;
        }
    }

    ValuePtr<PhysicalOutput> copy(output.clone());
    if (stored)
        copy->present = stored->present;
    if (!addressUnchanged && m_addressedProbe)
        m_addressedProbe(*copy);

    bool leadsChanged = false;
    if (!stored || stored->latencyOffsetNs != copy->latencyOffsetNs || stored->syncGroupId != copy->syncGroupId)
        leadsChanged = drivenNow(copy->outputId);

    if (index < 0)
        m_outputs.append(std::move(copy));
    else
        m_outputs[index] = std::move(copy);
    emit outputsChanged();
    if (leadsChanged)
        emit syncGroupLeadsChanged();
    return true;
}

bool PhysicalOutputRegistry::remove(const QString &outputId)
{
    if (indexOf(outputId) < 0)
        return false;
    m_outputs.removeIf([&](const ValuePtr<PhysicalOutput> &held) { return held->outputId == outputId; });
    m_windowed.remove(outputId);
    m_alwaysOnTop.remove(outputId);
    if (storesOpen())
        OutputRepository(stores()->arena, nullptr).remove(outputId);
    emit outputsChanged();
    emit syncGroupLeadsChanged();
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

void PhysicalOutputRegistry::setPresentFor(const OutputTest &filter, const OutputTest &value)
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

std::pair<std::int64_t, std::int64_t> PhysicalOutputRegistry::syncGroupTrimBoundsNs(const QString &groupId) const
{
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    if (groupId.isEmpty())
        return {lowest, highest};
    for (const ValuePtr<PhysicalOutput> &held : m_outputs) {
        if (held->syncGroupId != groupId || !drivenNow(held->outputId))
            continue;
        lowest = std::min(lowest, held->latencyOffsetNs);
        highest = std::max(highest, held->latencyOffsetNs);
    }
    return {lowest, highest};
}

qint64 PhysicalOutputRegistry::syncGroupLeadNs(const QString &groupId) const
{
    return syncGroupTrimBoundsNs(groupId).second;
}

qint64 PhysicalOutputRegistry::syncGroupTrimSpanNs(const QString &groupId) const
{
    const auto [lowest, highest] = syncGroupTrimBoundsNs(groupId);
    return highest - lowest;
}

qint64 PhysicalOutputRegistry::leadForOutputNs(const QString &outputId) const
{
    const PhysicalOutput *held = output(outputId);
    return held ? syncGroupLeadNs(held->syncGroupId) : 0;
}

void PhysicalOutputRegistry::saveIfDirty()
{
    if (m_dirty)
        save();
}
