#include "modules/streams/runtime/StreamRateCheck.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// One rate is a whole multiple of the other, within 5 parts in 10000.
bool wholeMultiple(double ratio)
{
    const double rounded = std::round(ratio);
    return rounded >= 1 && std::abs(rounded - ratio) < 0.0005 * ratio;
}

} // namespace

double feedRateHz(const engine::LiveInputStats &stats, videoengine::Deinterlace deinterlace)
{
    const std::int64_t periodNs = stats.source.periodNs;
    if (periodNs < 1)
        return 0;
    const double rate = 1e9 / static_cast<double>(periodNs);
    return stats.source.interlaced && deinterlace != videoengine::Deinterlace::Weave ? 2 * rate : rate;
}

RateCheck checkRate(double feed, double wall)
{
    RateCheck check;
    check.feed = feed;
    check.wall = wall;
    if (!(feed > 0) || !(wall > 0) || wholeMultiple(wall / feed) || wholeMultiple(feed / wall))
        return check;
    check.warn = true;
    check.repeats = wall > feed;
    check.period = static_cast<std::int32_t>(std::round(std::max(feed, wall) / std::abs(wall - feed)));
    return check;
}

QString rateWarningText(const RateCheck &check)
{
    if (!check.warn)
        return {};
    const QString what = check.repeats ? QCoreApplication::translate("InitSequence", "repeats")
                                       : QCoreApplication::translate("InitSequence", "drops");
    return QCoreApplication::translate("InitSequence", "Feed %1 Hz · wall %2 Hz — %3 a frame every %4 frames")
        .arg(QString::number(check.feed, 'f', 2), QString::number(check.wall, 'f', 2), what,
             QString::number(check.period));
}

QString streamRateWarningText(double feedHz, const QList<CanvasCadence> &canvases)
{
    if (!(feedHz > 0))
        return {};
    for (const CanvasCadence &canvas : canvases) {
        if (!canvas.enabled || canvas.numerator < 1 || canvas.denominator < 1)
            continue;
        const double wall = static_cast<double>(canvas.numerator) / static_cast<double>(canvas.denominator);
        const RateCheck check = checkRate(feedHz, wall);
        if (check.warn)
            return rateWarningText(check);
    }
    return {};
}
