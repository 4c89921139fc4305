// Editing single fields, new displays, sync groups and the texts the outputs
// screens show.

#include "modules/core/config/NewId.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/OutputKindRegistry.h"

#include <algorithm>

bool PhysicalOutputRegistry::editOutput(const QString &outputId, const std::function<bool(PhysicalOutput &)> &edit)
{
    const PhysicalOutput *held = output(outputId);
    if (!held)
        return false;
    std::unique_ptr<PhysicalOutput> copy = held->clone();
    if (!edit(*copy))
        return true;
    return upsert(*copy);
}

bool PhysicalOutputRegistry::setLabel(const QString &outputId, const QString &label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return false;
    return editOutput(outputId, [&](PhysicalOutput &out) {
        if (out.label == trimmed)
            return false;
        out.label = trimmed;
        return true;
    });
}

bool PhysicalOutputRegistry::setLatencyOffsetNs(const QString &outputId, std::int64_t offsetNs)
{
    // The same bound the stored form keeps, so no lead sum can overflow.
    const std::int64_t bounded = std::clamp(offsetNs, -kMaxLatencyOffsetNs, kMaxLatencyOffsetNs);
    return editOutput(outputId, [&](PhysicalOutput &out) {
        if (out.latencyOffsetNs == bounded)
            return false;
        out.latencyOffsetNs = bounded;
        return true;
    });
}

bool PhysicalOutputRegistry::setScreenAddress(const QString &outputId, const QString &screenId)
{
    const PhysicalOutput *held = output(outputId);
    if (!held || (held->kind() != OutputKind::Display && held->kind() != OutputKind::Surface))
        return false;
    return editOutput(outputId, [&](PhysicalOutput &out) {
        if (out.address == screenId)
            return false;
        out.address = screenId;
        return true;
    });
}

bool PhysicalOutputRegistry::setDisplayHardwareFacts(const QString &outputId, const std::optional<QSize> &raster,
                                                     QPoint pos)
{
    if (!dynamic_cast<const DisplayOutput *>(output(outputId)))
        return false;
    return editOutput(outputId, [&](PhysicalOutput &out) {
        auto &display = static_cast<DisplayOutput &>(out);
        if (display.raster == raster && display.pos == pos)
            return false;
        display.raster = raster;
        display.pos = pos;
        return true;
    });
}

bool PhysicalOutputRegistry::setSyncGroupId(const QString &outputId, const QString &groupId)
{
    const bool known = std::any_of(m_syncGroups.cbegin(), m_syncGroups.cend(),
                                   [&](const SyncGroup &group) { return group.id == groupId; });
    if (!known)
        return false;
    return editOutput(outputId, [&](PhysicalOutput &out) {
        if (out.syncGroupId == groupId)
            return false;
        out.syncGroupId = groupId;
        return true;
    });
}

bool PhysicalOutputRegistry::setWindowed(const QString &outputId, bool windowed)
{
    if (!dynamic_cast<const DisplayOutput *>(output(outputId)) || m_windowed.contains(outputId) == windowed)
        return false;
    if (windowed)
        m_windowed.insert(outputId);
    else
        m_windowed.remove(outputId);
    emit outputsChanged();
    emit windowedChanged(outputId);
    return true;
}

QString PhysicalOutputRegistry::createDisplay(const QString &label)
{
    DisplayOutput display;
    display.outputId = newId();
    display.label = label.trimmed();
    if (display.label.isEmpty())
        display.label = tr("New display");
    return upsert(display) ? display.outputId : QString();
}

QString PhysicalOutputRegistry::createDisplayForScreen(const QString &screenId, const QString &label)
{
    if (screenId.isEmpty())
        return {};
    for (const ValuePtr<PhysicalOutput> &held : std::as_const(m_outputs)) {
        if (held->kind() == OutputKind::Display && held->address == screenId)
            return held->outputId;
    }
    const QString id = createDisplay(label);
    if (id.isEmpty())
        return {};
    const PhysicalOutput *made = output(id);
    const bool screenKind = made && (made->kind() == OutputKind::Display || made->kind() == OutputKind::Surface);
    const bool addressed = screenKind && editOutput(id, [&](PhysicalOutput &out) {
                               if (out.address == screenId)
                                   return false;
                               out.address = screenId;
                               return true;
                           });
    if (addressed)
        return id;
    remove(id);
    return {};
}

bool PhysicalOutputRegistry::upsertSyncGroup(const SyncGroup &group)
{
    if (group.id.isEmpty())
        return false;
    auto held = std::find_if(m_syncGroups.begin(), m_syncGroups.end(),
                             [&](const SyncGroup &existing) { return existing.id == group.id; });
    if (held == m_syncGroups.end())
        m_syncGroups.append(group);
    else
        *held = group;
    emit syncGroupsChanged();
    return true;
}

QString PhysicalOutputRegistry::createSyncGroup(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const SyncGroup group{newId(), trimmed};
    upsertSyncGroup(group);
    return group.id;
}

QVariantList PhysicalOutputRegistry::syncGroupRows() const
{
    QVariantList rows;
    for (const SyncGroup &group : m_syncGroups)
        rows.append(QVariantMap{{QStringLiteral("id"), group.id}, {QStringLiteral("name"), group.name}});
    return rows;
}

QVariantList PhysicalOutputRegistry::outputRows() const
{
    QVariantList rows;
    for (const ValuePtr<PhysicalOutput> &held : m_outputs) {
        const std::optional<QSize> raster = held->nativeRaster();
        const std::optional<clk::Rational> rate = held->nativeRate();
        rows.append(QVariantMap{
            {QStringLiteral("outputId"), held->outputId},
            {QStringLiteral("label"), held->label},
            {QStringLiteral("kind"), int(held->kind())},
            {QStringLiteral("ports"), held->ports()},
            {QStringLiteral("address"), held->address},
            {QStringLiteral("present"), held->present},
            {QStringLiteral("hasRaster"), raster.has_value()},
            {QStringLiteral("rasterWidth"), raster ? raster->width() : 0},
            {QStringLiteral("rasterHeight"), raster ? raster->height() : 0},
            {QStringLiteral("latencyOffsetNs"), qint64(held->latencyOffsetNs)},
            {QStringLiteral("syncGroupId"), held->syncGroupId},
            {QStringLiteral("hasRate"), rate.has_value()},
            {QStringLiteral("rateNum"), rate ? int(rate->num) : 0},
            {QStringLiteral("rateDen"), rate ? int(rate->den) : 0},
        });
    }
    return rows;
}

void PhysicalOutputRegistry::setKinds(const OutputKindRegistry *kinds)
{
    m_kinds = kinds;
    emit outputsChanged();
}

QString PhysicalOutputRegistry::kindName(int kind) const
{
    const OutputKindDescriptor *descriptor = m_kinds ? m_kinds->descriptor(OutputKind(kind)) : nullptr;
    return descriptor ? descriptor->name : QString();
}

QString PhysicalOutputRegistry::presenceText(const QString &outputId) const
{
    const PhysicalOutput *held = output(outputId);
    const OutputKindDescriptor *descriptor = held && m_kinds ? m_kinds->descriptor(held->kind()) : nullptr;
    if (!descriptor)
        return {};
    return held->present ? descriptor->presentText : descriptor->absentText;
}

QString PhysicalOutputRegistry::addressDescription(const QString &outputId) const
{
    const PhysicalOutput *held = output(outputId);
    const OutputKindDescriptor *descriptor = held && m_kinds ? m_kinds->descriptor(held->kind()) : nullptr;
    if (!descriptor || !descriptor->describeAddress)
        return {};
    return descriptor->describeAddress(*held);
}

QVariantMap PhysicalOutputRegistry::healthOn(const QString &outputId) const
{
    const PhysicalOutput *held = output(outputId);
    const OutputKindDescriptor *descriptor = held && m_kinds ? m_kinds->descriptor(held->kind()) : nullptr;
    if (!descriptor || !descriptor->health)
        return {};
    return descriptor->health(outputId);
}
