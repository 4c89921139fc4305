#pragma once

#include <QObject>

// The overlay documents of the venue. Until they are built there is no
// overlay.
class OverlayConfigManager : public QObject
{
    Q_OBJECT

public:
    explicit OverlayConfigManager(QObject *parent = nullptr);
};
