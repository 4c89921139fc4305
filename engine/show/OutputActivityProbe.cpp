#include "engine/show/OutputActivityProbe.h"

#include "engine/show/Show.h"

namespace show {

OutputActivityProbe::OutputActivityProbe(QObject *parent)
    : QObject(parent)
{
}

void OutputActivityProbe::attachTo(Show *show)
{
    if (!show)
        return;
    connect(show, &Show::onAir, this,
            [this](const QString &claimId, const QList<QString> &keys, qint64) { onAir(claimId, keys); });
    connect(show, &Show::offAir, this,
            [this](const QString &claimId, const QList<QString> &keys, qint64) { offAir(claimId, keys); });
    connect(show, &Show::claimRemapped, this, &OutputActivityProbe::remapped);
}

void OutputActivityProbe::onAir(const QString &claimId, const QList<QString> &keys)
{
    if (keys.isEmpty())
        return;
    const bool wasEmpty = m_onAirKeys.isEmpty();
    QSet<QString> &set = m_onAirKeys[claimId];
    for (const QString &key : keys)
        set.insert(key);
    if (!wasEmpty)
        return;
    m_live.store(true, std::memory_order_release);
    emit liveChanged(true);
}

void OutputActivityProbe::offAir(const QString &claimId, const QList<QString> &keys)
{
    const auto it = m_onAirKeys.find(claimId);
    if (it == m_onAirKeys.end())
        return;
    for (const QString &key : keys)
        it->remove(key);
    settle(it);
}

void OutputActivityProbe::remapped(const QString &claimId, const QList<QString> &removedKeys,
                                   const QList<QString> &addedKeys)
{
    const auto it = m_onAirKeys.find(claimId);
    if (it == m_onAirKeys.end())
        return;
    for (const QString &key : removedKeys)
        it->remove(key);
    for (const QString &key : addedKeys)
        it->insert(key);
    settle(it);
}

void OutputActivityProbe::settle(QHash<QString, QSet<QString>>::iterator it)
{
    if (!it->isEmpty())
        return;
    m_onAirKeys.erase(it);
    if (!m_onAirKeys.isEmpty())
        return;
    m_live.store(false, std::memory_order_release);
    emit liveChanged(false);
}

} // namespace show
