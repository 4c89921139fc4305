#pragma once

#include <QObject>

// Runs the perimeter rotations. Until it is built nothing rotates and
// nothing of it is on air.
class PerimeterManager : public QObject
{
    Q_OBJECT

public:
    explicit PerimeterManager(QObject *parent = nullptr);
};
