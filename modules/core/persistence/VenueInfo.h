#pragma once

#include <QDateTime>
#include <QString>

// One venue as the venue list shows it.
struct VenueInfo
{
    QString id;
    QString name;
    int outputCount = 0;
    // Outputs the repository's attached-now test accepted; 0 without a test.
    int attachedCount = 0;
    // UTC; invalid while the venue was never activated.
    QDateTime lastUsed;
    bool active = false;
};
