#include "modules/proofofplay/runtime/SponsorRangeManager.h"

SponsorRangeManager::SponsorRangeManager(QObject *parent)
    : QObject(parent)
{
}
