#pragma once

#include "modules/core/usage/UsageProvider.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

// A provider whose answers a test sets per (kind, id); it records every
// question it is asked, in order.
class FakeUsageProvider : public QObject, public UsageProvider
{
    Q_OBJECT
    Q_INTERFACES(UsageProvider)

public:
    using QObject::QObject;

    void answer(const QString &kind, const QString &id, const QList<UsageRef> &refs)
    {
        m_answers.insert({kind, id}, refs);
    }

    // What a real feature does after its items changed.
    void announceChange() const
    {
        if (onUsageChanged)
            onUsageChanged();
    }

    QList<UsageRef> usesOf(const QString &kind, const QString &id) const override
    {
        asked.append(kind + QLatin1Char('|') + id);
        return m_answers.value({kind, id});
    }

    mutable QStringList asked;

private:
    QHash<QPair<QString, QString>, QList<UsageRef>> m_answers;
};
