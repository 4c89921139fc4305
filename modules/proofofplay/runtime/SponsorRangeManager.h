#pragma once

#include <QObject>

// Which stretches of each clip belong to which sponsor. Until it is built
// no clip has a sponsored range.
class SponsorRangeManager : public QObject
{
    Q_OBJECT

public:
    explicit SponsorRangeManager(QObject *parent = nullptr);
};
