#pragma once

#include <QDateTime>
#include <QString>

// Where one library folder lies on one computer (a row of
// directory_mappings).
struct DirectoryMapping
{
    QString id;
    QString directoryId;
    // The computer's device name (its host name), compared exactly.
    QString deviceName;
    QString path;
    // Whether a folder existed at path when it was last checked.
    bool isAvailable = false;
    QDateTime lastChecked;
};
