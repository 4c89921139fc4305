#pragma once

#include <QString>

// Numbers the on-air runs of claims: every run of a stem gets an id of its
// own, so reports about an earlier run never touch the current one.
class ClaimRuns
{
public:
    QString next(const QString &stem) { return stem + QLatin1Char('#') + QString::number(++m_counter); }

private:
    quint64 m_counter = 0;
};
