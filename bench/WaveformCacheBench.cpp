// The waveform cache on one file: the first getWaveform (analysis, levels
// and the cache file written) and then the read from the cache file, best of
// `runs`. The cache lives under the given data folder, emptied first.
//
// Usage: hvx_bench_waveform_cache <data folder> <media file> [runs]
// Prints one line of key=value pairs: first_cpu_seconds, first_wall_seconds,
// cached_cpu_seconds, cached_wall_seconds, cache_bytes, media_bytes, levels
// and finest_blocks.

#include "modules/core/config/ConfigManager.h"
#include "modules/library/waveform/WaveformCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timed
{
    WfhxFormat::WaveformData data;
    double cpu = 0.0;
    double wall = 0.0;
};

Timed timedGet(const QString &path)
{
    Timed timed;
    const double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = clockSeconds(CLOCK_MONOTONIC);
    timed.data = WaveformCache::instance()->getWaveform(path);
    timed.cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    timed.wall = clockSeconds(CLOCK_MONOTONIC) - wall0;
    return timed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <data folder> <media file> [runs]\n", argv[0]);
        return 2;
    }
    const QString dataFolder = QFileInfo(args.at(1)).absoluteFilePath();
    const QString media = QFileInfo(args.at(2)).absoluteFilePath();
    const int runs = args.size() > 3 ? std::max(1, args.at(3).toInt()) : 5;

    ConfigManager::setStorageLocationOverride(dataFolder);
    QDir(WaveformCache::cacheDirectory()).removeRecursively();

    const Timed first = timedGet(media);
    const QString cacheFile = WaveformCache::cacheFilePath(media);
    if (first.data.levels.isEmpty() || !QFileInfo::exists(cacheFile)) {
        std::fprintf(stderr, "no waveform built or cached for %s\n", qPrintable(media));
        return 1;
    }

    double cachedCpu = std::numeric_limits<double>::infinity();
    double cachedWall = cachedCpu;
    for (int run = 0; run < runs; ++run) {
        const Timed cached = timedGet(media);
        if (cached.data.levels.size() != first.data.levels.size()
            || cached.data.levels.first().blockCount != first.data.levels.first().blockCount) {
            std::fprintf(stderr, "the cached waveform differs from the one built\n");
            return 1;
        }
        cachedCpu = std::min(cachedCpu, cached.cpu);
        cachedWall = std::min(cachedWall, cached.wall);
    }

    std::printf("first_cpu_seconds=%.4f first_wall_seconds=%.4f cached_cpu_seconds=%.6f cached_wall_seconds=%.6f "
                "cache_bytes=%lld media_bytes=%lld levels=%lld finest_blocks=%d\n",
                first.cpu, first.wall, cachedCpu, cachedWall, static_cast<long long>(QFileInfo(cacheFile).size()),
                static_cast<long long>(QFileInfo(media).size()), static_cast<long long>(first.data.levels.size()),
                first.data.levels.first().blockCount);
    return 0;
}
