#include "modules/library/waveform/WaveformCache.h"

#include "engine/analysis/AnalysisLogging.h"
#include "engine/analysis/WaveformPyramid.h"
#include "engine/analysis/WfhxReader.h"
#include "engine/analysis/WfhxWriter.h"
#include "modules/core/config/ConfigManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

using WfhxFormat::WaveformData;

namespace {

constexpr double kAnalysisRate = TrackAnalyzer::kSampleRate;

std::uint64_t framesFor(double duration)
{
    return duration > 0 ? static_cast<std::uint64_t>(duration * kAnalysisRate) : 0;
}

} // namespace

WaveformCache::WaveformCache()
{
    WfhxFormat::registerMetaTypes();
}

WaveformCache *WaveformCache::instance()
{
    // Made on first use and kept until the program ends; pool threads may
    // still hold it while the application object goes away.
    static WaveformCache *cache = new WaveformCache;
    return cache;
}

QString WaveformCache::cacheDirectory()
{
    return ConfigManager::storageLocation() + QStringLiteral("/waveforms");
}

QString WaveformCache::cacheFilePath(const QString &path)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(cleaned.toUtf8(), QCryptographicHash::Sha256).toHex();
    return cacheDirectory() + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".wfhx");
}

bool WaveformCache::isCacheStale(const QString &path, const QString &cachePath)
{
    const QFileInfo cache(cachePath);
    if (!cache.exists())
        return true;
    return QFileInfo(path).lastModified() > cache.lastModified();
}

bool WaveformCache::hasCachedWaveform(const QString &path) const
{
    return !isCacheStale(path, cacheFilePath(path));
}

QFuture<WaveformData> WaveformCache::getWaveformAsync(const QString &path, Progress progress)
{
    return QtConcurrent::run([this, path, progress = std::move(progress)] { return getWaveform(path, progress); });
}

WaveformData WaveformCache::getWaveform(const QString &path, const Progress &progress)
{
    {
        QMutexLocker lock(&m_mutex);
        const QString cachePath = cacheFilePath(path);
        if (!isCacheStale(path, cachePath)) {
            WfhxReader reader;
            WaveformData data;
            if (reader.read(cachePath, data)) {
                qCDebug(lcAnalysisWaveform) << "Loaded waveform from cache:" << path;
                return data;
            }
            qCWarning(lcAnalysisWaveform) << "Failed to read cache file:" << reader.errorString();
        }
    }
    WaveformData data = analyzeAndGenerate(path, progress);
    if (!data.levels.isEmpty())
        writeToCache(path, data);
    else
        qCWarning(lcAnalysisWaveform) << "Failed to generate waveform for:" << path;
    return data;
}

WaveformData WaveformCache::analyzeAndGenerate(const QString &path, const Progress &progress)
{
    WaveformData data;
    TrackAnalyzer analyzer(nullptr);
    const TrackAnalyzer::AnalysisResult described = analyzer.discoverSync(path);
    if (!described.success) {
        qCWarning(lcAnalysisWaveform) << "Failed to discover file:" << described.error;
        return data;
    }
    const int channels = described.channels > 0 ? described.channels : 2;
    data.duration = described.duration;
    data.sampleRate = TrackAnalyzer::kSampleRate;
    data.channels = static_cast<std::uint8_t>(channels);
    data.totalSamples = framesFor(described.duration);

    const TrackAnalyzer::AnalysisResult result =
        analyzer.analyzeSync(path, TrackAnalyzer::kDefaultBlockSize, progress, described.duration);
    if (!result.success) {
        qCWarning(lcAnalysisWaveform) << "Failed to analyze file:" << result.error;
        return data;
    }
    data = buildFromAnalysis(result, described.duration, described.channels);
    qCDebug(lcAnalysisWaveform) << "Generated waveform with" << data.levels.size() << "levels for:" << path;
    return data;
}

WaveformData WaveformCache::buildFromAnalysis(const TrackAnalyzer::AnalysisResult &result, double duration,
                                              int channels)
{
    WaveformData data;
    data.duration = duration;
    data.sampleRate = TrackAnalyzer::kSampleRate;
    data.channels = static_cast<std::uint8_t>(channels > 0 ? channels : 2);
    data.totalSamples = framesFor(duration);
    WfhxFormat::WaveformLevel finest;
    finest.blockSize = LEVEL_SAMPLES[0];
    finest.blocks.reserve(result.waveform.size());
    for (const TrackAnalyzer::WaveformBlock &b : result.waveform)
        finest.blocks.append(WfhxFormat::WaveformBlock{b.min, b.max, b.rms, b.low, b.mid, b.high});
    finest.blockCount = static_cast<std::int32_t>(finest.blocks.size());
    data.levels.append(finest);
    buildPyramidLevels(data, LEVEL_SAMPLES);
    return data;
}

bool WaveformCache::storeFromAnalysis(const QString &path, const TrackAnalyzer::AnalysisResult &result)
{
    if (!result.success || result.waveform.isEmpty())
        return false;
    if (result.blockSize != LEVEL_SAMPLES[0]) {
        qCWarning(lcAnalysisWaveform).noquote()
            << "Refusing to cache waveform for" << path << "— block size is" << result.blockSize
            << "but the cache format requires" << LEVEL_SAMPLES[0];
        return false;
    }
    const WaveformData data = buildFromAnalysis(result, result.duration, result.channels);
    return !data.levels.isEmpty() && writeToCache(path, data);
}

bool WaveformCache::writeToCache(const QString &path, const WaveformData &data)
{
    QMutexLocker lock(&m_mutex);
    const QString folder = cacheDirectory();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcAnalysisWaveform) << "Failed to create cache directory:" << folder;
        return false;
    }
    const QString cachePath = cacheFilePath(path);
    WfhxWriter writer;
    if (!writer.write(cachePath, data)) {
        qCWarning(lcAnalysisWaveform) << "Failed to write cache file:" << writer.errorString();
        return false;
    }
    qCDebug(lcAnalysisWaveform) << "Saved waveform to cache:" << cachePath;
    return true;
}

void WaveformCache::invalidateCache(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    const QString cachePath = cacheFilePath(path);
    if (QFile::exists(cachePath) && QFile::remove(cachePath))
        qCDebug(lcAnalysisWaveform) << "Invalidated cache for:" << path;
}

void WaveformCache::clearCache()
{
    QMutexLocker lock(&m_mutex);
    QDir folder(cacheDirectory());
    if (!folder.exists())
        return;
    const QStringList files =
        folder.entryList({QStringLiteral("*.wfhx")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : files)
        folder.remove(name);
    qCDebug(lcAnalysisWaveform) << "Cleared waveform cache (" << files.size() << "files)";
}
