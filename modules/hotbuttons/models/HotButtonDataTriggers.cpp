#include "modules/hotbuttons/models/HotButtonData.h"

#include "modules/core/config/NewId.h"

#include <cstdlib>

qsizetype HotButtonData::triggerIndex(const QString &id) const
{
    for (qsizetype i = 0; i < m_triggers.size(); ++i) {
        if (m_triggers.at(i).id == id)
            return i;
    }
    return -1;
}

void HotButtonData::setTriggers(const QList<HotButtonTrigger> &triggers)
{
    if (triggers == m_triggers)
        return;
    m_triggers = triggers;
    emit triggersChanged();
}

QList<HotButtonTrigger> HotButtonData::triggersAt(HotButtonTrigger::FireAt fireAt) const
{
    QList<HotButtonTrigger> result;
    for (const HotButtonTrigger &trigger : m_triggers) {
        if (trigger.fireAt == fireAt)
            result << trigger;
    }
    return result;
}

QString HotButtonData::addTrigger(int fireAt)
{
    HotButtonTrigger trigger;
    trigger.id = newId();
    trigger.fireAt = HotButtonTrigger::clampedFireAt(fireAt);
    m_triggers << trigger;
    emit triggersChanged();
    return trigger.id;
}

void HotButtonData::removeTrigger(const QString &id)
{
    if (m_triggers.removeIf([&id](const HotButtonTrigger &trigger) { return trigger.id == id; }) > 0)
        emit triggersChanged();
}

void HotButtonData::moveTrigger(const QString &id, int delta)
{
    const qsizetype from = triggerIndex(id);
    if (delta == 0 || from < 0)
        return;
    // Only triggers of the same moment count as places: the others keep
    // their places in the firing order of their own moments.
    const HotButtonTrigger::FireAt fireAt = m_triggers.at(from).fireAt;
    const qsizetype step = delta > 0 ? 1 : -1;
    qsizetype to = -1;
    int passed = 0;
    for (qsizetype i = from + step; i >= 0 && i < m_triggers.size() && passed < std::abs(delta); i += step) {
        if (m_triggers.at(i).fireAt == fireAt) {
            to = i;
            ++passed;
        }
    }
    if (to < 0)
        return;
    m_triggers.move(from, to);
    emit triggersChanged();
}

void HotButtonData::setTriggerAction(const QString &id, const QString &actionId)
{
    const qsizetype index = triggerIndex(id);
    if (index < 0 || m_triggers.at(index).actionId == actionId)
        return;
    HotButtonTrigger &trigger = m_triggers[index];
    trigger.actionId = actionId;
    // Parameters belong to the action they were made for.
    trigger.params.clear();
    emit triggersChanged();
}

void HotButtonData::setTriggerParams(const QString &id, const QVariantMap &params)
{
    const qsizetype index = triggerIndex(id);
    if (index < 0 || m_triggers.at(index).params == params)
        return;
    m_triggers[index].params = params;
    emit triggersChanged();
}

void HotButtonData::setTriggerFireAt(const QString &id, int fireAt)
{
    const qsizetype index = triggerIndex(id);
    const HotButtonTrigger::FireAt clamped = HotButtonTrigger::clampedFireAt(fireAt);
    if (index < 0 || m_triggers.at(index).fireAt == clamped)
        return;
    // It joins its new moment last.
    HotButtonTrigger trigger = m_triggers.takeAt(index);
    trigger.fireAt = clamped;
    m_triggers << trigger;
    emit triggersChanged();
}
