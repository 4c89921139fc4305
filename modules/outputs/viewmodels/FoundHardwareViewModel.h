#pragma once

#include <QObject>

// The hardware this computer reports, beside the outputs of the venue. The
// screens hand it on; until it is built it lists nothing.
class FoundHardwareViewModel : public QObject
{
    Q_OBJECT

public:
    explicit FoundHardwareViewModel(QObject *parent = nullptr);
};
