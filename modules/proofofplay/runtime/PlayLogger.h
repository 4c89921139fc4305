#pragma once

#include <QObject>

// The record of what played where, for the proof-of-play reports. Until it
// is built nothing is recorded.
class PlayLogger : public QObject
{
    Q_OBJECT

public:
    explicit PlayLogger(QObject *parent = nullptr);
};
