#include "modules/proofofplay/config/SponsorConfigManager.h"

SponsorConfigManager::SponsorConfigManager(QObject *parent)
    : QObject(parent)
{
}
