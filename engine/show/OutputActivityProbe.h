#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>

namespace show {

class Show;

// Answers whether anything is on air on any output, so that heavy
// background work can hold back during the show. It follows the show's
// on-air reports claim by claim and signals when the first output goes live
// and when the last one goes quiet.
//
// The handlers run on the probe's thread; isLive() may be read from any.
class OutputActivityProbe : public QObject
{
    Q_OBJECT

public:
    explicit OutputActivityProbe(QObject *parent = nullptr);

    // The show's reports arrive on this object's thread in the order the
    // show emitted them. A null show does nothing.
    void attachTo(Show *show);

    void onAir(const QString &claimId, const QList<QString> &keys);
    void offAir(const QString &claimId, const QList<QString> &keys);
    void remapped(const QString &claimId, const QList<QString> &removedKeys, const QList<QString> &addedKeys);

    bool isLive() const { return m_live.load(std::memory_order_acquire); }

signals:
    void liveChanged(bool live);

private:
    // Drops the claim's entry when it is empty; signals when nothing is
    // left on air.
    void settle(QHash<QString, QSet<QString>>::iterator it);

    QHash<QString, QSet<QString>> m_onAirKeys; // claim id to output keys
    std::atomic<bool> m_live{false};
};

} // namespace show
