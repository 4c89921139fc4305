#pragma once

#include "engine/analysis/TrackAnalyzer.h"
#include "engine/analysis/WfhxFormat.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// The waveform of any media file, decoded at most once: one ".wfhx" file per
// media file in the data folder's "waveforms" folder, answered from while it
// is not older than the media file, otherwise built with the track analyser
// and written. Holds no waveform in memory; the mutex serialises the cache
// file's check and read, every write and every deletion, never an analysis.
class WaveformCache : public QObject
{
    Q_OBJECT

public:
    using Progress = std::function<void(double)>;

    static constexpr std::array<std::int32_t, 5> LEVEL_SAMPLES{256, 1024, 4096, 16384, 65536};

    static WaveformCache *instance();

    static QString cacheDirectory();
    static QString cacheFilePath(const QString &path);
    static bool isCacheStale(const QString &path, const QString &cachePath);
    static WfhxFormat::WaveformData buildFromAnalysis(const TrackAnalyzer::AnalysisResult &result, double duration,
                                                      int channels);

    // Reads the file system without the mutex.
    bool hasCachedWaveform(const QString &path) const;
    // Runs getWaveform on the global thread pool; `progress` runs there too.
    QFuture<WfhxFormat::WaveformData> getWaveformAsync(const QString &path, Progress progress = {});
    WfhxFormat::WaveformData getWaveform(const QString &path, const Progress &progress = {});
    WfhxFormat::WaveformData analyzeAndGenerate(const QString &path, const Progress &progress = {});
    bool writeToCache(const QString &path, const WfhxFormat::WaveformData &data);
    bool storeFromAnalysis(const QString &path, const TrackAnalyzer::AnalysisResult &result);
    void invalidateCache(const QString &path);
    void clearCache();

signals:
    void waveformReady(const QString &filePath, const WfhxFormat::WaveformData &data);
    void waveformError(const QString &filePath, const QString &errorMessage);

private:
    WaveformCache();

    QMutex m_mutex;
};
