#pragma once

#include <QList>
#include <QString>

// A test pattern an installer can put on a canvas.
struct CommissioningPattern
{
    QString id;
    // Translated.
    QString title;
};

// Every pattern, in the order offered.
QList<CommissioningPattern> commissioningPatterns();
// Exact, case-sensitive; false for an empty id.
bool isCommissioningPattern(const QString &id);
