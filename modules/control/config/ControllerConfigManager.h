#pragma once

#include <QObject>

// The controllers of the venue and their bindings. Until they are built no
// controller is configured.
class ControllerConfigManager : public QObject
{
    Q_OBJECT

public:
    explicit ControllerConfigManager(QObject *parent = nullptr);
};
