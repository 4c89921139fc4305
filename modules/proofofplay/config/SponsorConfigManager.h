#pragma once

#include <QObject>

// The sponsors of the show and their contracts. The sponsor screens hand it
// to their view models; until it is built it holds no sponsor.
class SponsorConfigManager : public QObject
{
    Q_OBJECT

public:
    explicit SponsorConfigManager(QObject *parent = nullptr);
};
