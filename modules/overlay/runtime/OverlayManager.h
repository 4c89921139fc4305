#pragma once

#include <QObject>

// Puts overlays on air and keeps their live values. Until it is built no
// overlay is on air.
class OverlayManager : public QObject
{
    Q_OBJECT

public:
    explicit OverlayManager(QObject *parent = nullptr);
};
