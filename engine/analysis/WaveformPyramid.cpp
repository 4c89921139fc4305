#include "engine/analysis/WaveformPyramid.h"

#include <algorithm>
#include <cmath>

using namespace WfhxFormat;

void buildPyramidLevels(WaveformData &data, const std::array<std::int32_t, 5> &factors)
{
    if (data.levels.isEmpty())
        return;
    constexpr qsizetype kMerge = 4;
    for (std::size_t i = 1; i < factors.size(); ++i) {
        const QList<WaveformBlock> previous = data.levels.last().blocks;
        const qsizetype n = previous.size();
        WaveformLevel level;
        level.blockSize = factors[i];
        level.blocks.reserve((n + kMerge - 1) / kMerge);
        for (qsizetype first = 0; first < n; first += kMerge) {
            const qsizetype end = std::min(first + kMerge, n);
            WaveformBlock merged{previous[first].min, previous[first].max, 0, 0, 0, 0};
            double rms = 0, low = 0, mid = 0, high = 0;
            for (qsizetype k = first; k < end; ++k) {
                const WaveformBlock &b = previous[k];
                merged.min = std::min(merged.min, b.min);
                merged.max = std::max(merged.max, b.max);
                rms += double(b.rms) * b.rms;
                low += double(b.low) * b.low;
                mid += double(b.mid) * b.mid;
                high += double(b.high) * b.high;
            }
            const double count = static_cast<double>(end - first);
            merged.rms = static_cast<float>(std::sqrt(rms / count));
            merged.low = static_cast<float>(std::sqrt(low / count));
            merged.mid = static_cast<float>(std::sqrt(mid / count));
            merged.high = static_cast<float>(std::sqrt(high / count));
            level.blocks.append(merged);
        }
        level.blockCount = static_cast<std::int32_t>(level.blocks.size());
        data.levels.append(level);
    }
}
