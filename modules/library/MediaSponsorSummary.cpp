#include "modules/library/MediaSponsorSummary.h"

MediaSponsorSummary::~MediaSponsorSummary() = default;
