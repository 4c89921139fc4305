#include "modules/library/loudness/LoudnessTrim.h"

#include "modules/library/MediaLibraryManager.h"
#include "modules/library/models/MediaEntry.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kTargetLufs = -16.0;
constexpr double kMaxBoostDb = 12.0;
constexpr double kPeakCeilingDbtp = -1.0;

} // namespace

double loudnessTrimDb(double integratedLufs, double truePeakDbtp, double offsetDb)
{
    const bool measured = std::isfinite(integratedLufs) && integratedLufs != 0.0;
    const double loudness = measured ? std::min(kTargetLufs - integratedLufs, kMaxBoostDb) : 0.0;
    double trim = loudness + offsetDb;
    if (std::isfinite(truePeakDbtp) && trim > 0.0) {
        const double headroom = std::max(kPeakCeilingDbtp - truePeakDbtp, 0.0);
        trim = std::min(trim, headroom);
    }
    return trim;
}

double loudnessTrimDbForEntry(MediaLibraryManager *manager, const QString &mediaEntryId, double offsetDb)
{
    if (!manager || mediaEntryId.isEmpty())
        return offsetDb;
    const std::unique_ptr<MediaEntry> entry(manager->getMediaEntry(mediaEntryId));
    if (!entry)
        return offsetDb;
    return loudnessTrimDb(entry->integratedLufs(), entry->truePeakDbtp(), offsetDb);
}
