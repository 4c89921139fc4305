// What each kind of library job does, on the library thread with the
// worker's own connection.

#include "modules/library/work/LibraryWorker.h"

#include "engine/analysis/TrackAnalyzer.h"
#include "engine/codec/PlaybackPath.h"
#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/LibraryValues.h"
#include "modules/library/models/MediaEntry.h"
#include "modules/library/playability/Playability.h"
#include "modules/library/playability/PlayabilityStore.h"
#include "modules/library/scanning/MediaScanner.h"
#include "modules/library/scanning/ThumbnailGenerator.h"
#include "modules/library/waveform/WaveformCache.h"
#include "modules/library/work/DirectoryHasher.h"
#include "modules/library/work/DirectoryImporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Thumbnails no wider than this stay under their first name.
constexpr int kWidestUnrenamedThumbnail = 162;
constexpr int kWaveformBlockSize = 256;
constexpr std::int64_t kProbeBudgetMs = 2000;

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A thumbnail made before its source last changed shows the old picture,
// whatever its size.
bool olderThanSource(const QString &thumbnailPath, const QString &sourcePath)
{
    const QFileInfo source(sourcePath);
    return source.exists() && QFileInfo(thumbnailPath).lastModified() < source.lastModified();
}

} // namespace

void LibraryWorker::runHashDirectory(const Job &job)
{
    const HashOutcome outcome = m_hasher->inspect(job.directoryId, job.relativePath, job.absolutePath);
    if (!outcome.readable) {
        emit directoryUnavailable(job.directoryId, job.relativePath);
        return;
    }

    QSet<QString> present;
    for (const QString &path : outcome.subdirectories)
        present.insert(path);
    for (const QString &path : outcome.unreadableSubdirectories)
        present.insert(path);
    const std::optional<int> pruned = m_importer->pruneVanishedChildren(job.directoryId, job.relativePath, present);
    if (!pruned)
        qCWarning(svlLibraryScanner).noquote() << "Could not prune vanished subdirectories under" << job.absolutePath;
    else if (*pruned > 0)
        emit directoryImported(job.directoryId, 0, 0, *pruned);

    if (outcome.changed) {
        Job import;
        import.kind = Job::ImportDirectory;
        import.directoryId = job.directoryId;
        import.relativePath = job.relativePath;
        import.absolutePath = job.absolutePath;
        import.files = outcome.files;
        import.hash = outcome.hash;
        m_queue.enqueue(import);
    }
    for (const QString &relative : outcome.subdirectories) {
        Job walk;
        walk.kind = Job::HashDirectory;
        walk.directoryId = job.directoryId;
        walk.relativePath = relative;
        walk.absolutePath = job.absolutePath + QLatin1Char('/') + relative.section(QLatin1Char('/'), -1);
        m_queue.enqueue(walk);
    }
    emit directoryIndexed();
}

void LibraryWorker::runImportDirectory(const Job &job)
{
    const ImportOutcome outcome = m_importer->apply(job.directoryId, job.relativePath, job.hash, job.files);
    if (outcome.ok) {
        // The cache judges a waveform by modification times only; a file
        // replaced by an older copy would keep the old one.
        for (const QString &path : outcome.changedFiles)
            WaveformCache::instance()->invalidateCache(path);
        for (const Job &followUp : outcome.followUpJobs)
            m_queue.enqueue(followUp);
        qCDebug(svlLibraryScanner).noquote()
            << "Imported" << (job.relativePath.isEmpty() ? job.absolutePath : job.relativePath) << "— added"
            << outcome.added << "updated" << outcome.updated << "removed" << outcome.removed;
        emit directoryImported(job.directoryId, outcome.added, outcome.updated, outcome.removed);
        return;
    }
    if (job.attempts < 1) {
        Job retry = job;
        ++retry.attempts;
        m_queue.enqueue(retry);
        qCInfo(svlLibraryScanner).noquote() << "Re-enqueueing failed import for" << job.relativePath;
    } else {
        qCWarning(svlLibraryScanner).noquote() << "Giving up importing" << job.relativePath;
    }
}

bool LibraryWorker::executeThumbnail(const Job &job)
{
    if (m_thumbnailDir.isEmpty())
        return false;
    const std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database.get(), job.entryId));
    if (!entry)
        return false;

    const bool video = MediaScanner::isVideoFile(job.filePath);
    const QString cachePath = ThumbnailGenerator::cachePathForEntry(job.entryId, m_thumbnailDir);
    const QString regeneratedPath = ThumbnailGenerator::regeneratedPathForEntry(job.entryId, m_thumbnailDir);

    QString current = entry->thumbnailPath();
    if (current.isEmpty() || !QFileInfo::exists(current))
        current = QFileInfo::exists(cachePath) ? cachePath : QString();

    QSize working(entry->videoWidth(), entry->videoHeight());
    const bool hadValidSize = working.width() > 0 && working.height() > 0;
    if (!current.isEmpty() && !hadValidSize)
        working = video ? ThumbnailGenerator::probeVideoSize(job.filePath) : QImageReader(job.filePath).size();

    QString target = current;
    const bool currentHolds = !current.isEmpty() && !ThumbnailGenerator::needsRegeneration(current, working)
                              && !olderThanSource(current, job.filePath);
    if (!currentHolds) {
        if (cancelRequested())
            return false;
        // A refreshed thumbnail goes under the other name, never over the
        // file that is being shown.
        target = current.isEmpty() || current == regeneratedPath ? cachePath : regeneratedPath;
        working = QSize(-1, -1);
        const bool made =
            video ? ThumbnailGenerator::generateFromVideo(job.filePath, target, ThumbnailGenerator::kThumbnailMaxSize,
                                                          &working)
                  : ThumbnailGenerator::generateFromImage(job.filePath, target, ThumbnailGenerator::kThumbnailMaxSize,
                                                          &working);
        if (!made)
            return false;
        if (!current.isEmpty() && current != target)
            QFile::remove(current);
    }

    // The thumbnail of a wide picture ends under the regenerated name; when
    // the rename fails it stays, and is recorded, where it is.
    if (target == cachePath && !QFileInfo::exists(regeneratedPath)) {
        const QSize picture = QImageReader(target).size();
        if (picture.width() > kWidestUnrenamedThumbnail && QFile::rename(target, regeneratedPath))
            target = regeneratedPath;
    }

    const QSize stored = (working.width() > 0 && working.height() > 0) || hadValidSize ? working : QSize(-1, -1);
    if (entry->thumbnailPath() == target && entry->videoWidth() == stored.width()
        && entry->videoHeight() == stored.height())
        return true;
    entry->setThumbnailPath(target);
    entry->setVideoWidth(stored.width());
    entry->setVideoHeight(stored.height());
    return entry->save(m_database.get());
}

bool LibraryWorker::executeAnalyze(const Job &job)
{
    if (!QFileInfo::exists(job.filePath)) {
        markEntryFailed(job.entryId, tr("File not found: %1").arg(job.filePath));
        return false;
    }
    std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database.get(), job.entryId));
    if (!entry)
        return false;
    const MediaEntry::MediaType type = entry->mediaType();
    const double storedDuration = entry->duration();

    if (type == MediaEntry::Image) {
        entry.reset(MediaEntry::load(m_database.get(), job.entryId));
        if (!entry)
            return false;
        entry->setAnalysisStatus(MediaEntry::Completed);
        entry->setAnalysisError(QString());
        return entry->save(m_database.get());
    }

    markEntryAnalyzing(job.entryId);
    emit entryChanged(job.entryId);

    TrackAnalyzer *analyzer = m_analyzer.load();
    if (!analyzer) {
        analyzer = new TrackAnalyzer(this);
        m_analyzer.store(analyzer);
    }

    TrackAnalyzer::AnalysisResult result;
    if (!cancelRequested()) {
        // The analyser clears its own cancel flag as it starts, so a cancel
        // that arrives just before would be lost: the generation, tested at
        // every chunk, carries it instead.
        const QString entryId = job.entryId;
        const auto progress = [this, analyzer, entryId](double value) {
            reportAnalyzeProgress(entryId, value);
            if (cancelRequested())
                analyzer->cancel();
        };
        result = analyzer->analyzeSync(job.filePath, kWaveformBlockSize, progress, storedDuration);
    }

    entry.reset(MediaEntry::load(m_database.get(), job.entryId));
    if (!entry)
        return false;
    const bool analyserCancelled = !result.success && result.error == QLatin1String("Analysis cancelled");
    if (cancelRequested() || analyserCancelled) {
        entry->setAnalysisStatus(MediaEntry::Pending);
        entry->save(m_database.get());
        return false;
    }

    if (!result.success) {
        entry->setAnalysisStatus(MediaEntry::Failed);
        entry->setAnalysisError(result.error);
        entry->save(m_database.get());
        return false;
    }

    entry->setDuration(result.duration);
    entry->setSampleRate(result.sampleRate);
    entry->setChannels(result.channels);
    entry->setBitrate(result.bitrate);
    entry->setAudioCodec(result.audioCodec);
    if (!result.title.isEmpty())
        entry->setTitle(result.title);
    if (!result.artist.isEmpty())
        entry->setArtist(result.artist);
    if (!result.album.isEmpty())
        entry->setAlbum(result.album);
    const bool loudness = result.hasAudio && std::isfinite(result.integratedLufs);
    const double none = std::numeric_limits<double>::quiet_NaN();
    entry->setIntegratedLufs(loudness ? result.integratedLufs : none);
    entry->setTruePeakDbtp(loudness ? result.truePeakDbtp : none);
    entry->setLoudnessRange(loudness ? result.loudnessRange : none);
    if (result.hasAudio) {
        entry->setDetectedBpm(result.detectedBpm);
        entry->setDetectedBpmConfidence(result.detectedBpmConfidence);
    }
    entry->setAnalysisStatus(MediaEntry::Completed);
    entry->setAnalysisError(QString());
    entry->setLastAnalyzed(library::currentTime());
    const bool saved = entry->save(m_database.get());
    if (result.hasAudio)
        WaveformCache::instance()->storeFromAnalysis(job.filePath, result);
    return saved;
}

void LibraryWorker::markEntryAnalyzing(const QString &entryId)
{
    QSqlQuery query(m_database->database());
    query.prepare(QStringLiteral("UPDATE media_entries SET analysis_status = 'analyzing' WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), entryId);
    if (!query.exec())
        qCWarning(svlLibraryScanner).noquote() << "Failed to mark entry analyzing:" << query.lastError().text();
}

void LibraryWorker::markEntryFailed(const QString &entryId, const QString &error)
{
    const std::unique_ptr<MediaEntry> entry(MediaEntry::load(m_database.get(), entryId));
    if (!entry)
        return;
    entry->setAnalysisStatus(MediaEntry::Failed);
    entry->setAnalysisError(error);
    entry->save(m_database.get());
}

bool LibraryWorker::executePlayability(const Job &job)
{
    if (!QFileInfo::exists(job.filePath) || cancelRequested())
        return false;
    const codec::PlaybackVerdict verdict = probeFile(job.filePath);
    if (cancelRequested())
        return false;
    const playability::StoredVerdict stored = playability::fromVerdict(verdict, playability::currentAdapterKey());
    return playability_store::storeVerdict(m_database.get(), job.entryId, stored, QDateTime::currentDateTime());
}

bool LibraryWorker::executeOptimize(const Job &job)
{
    if (playability_store::optimizeState(m_database.get(), job.entryId) != playability::kQueued)
        return true;

    const QFileInfo source(job.filePath);
    const qint64 size = source.size();
    const qint64 modified = source.lastModified().toSecsSinceEpoch();
    const QString key = playability::cacheKey(size, modified);
    if (!source.exists() || m_optimizedCacheDir.isEmpty()) {
        playability_store::storeOptimizeOutcome(m_database.get(), job.entryId, playability::kFailed,
                                                tr("File not found: %1").arg(job.filePath), key, QString());
        return false;
    }
    if (cancelRequested())
        return false;

    QDir().mkpath(m_optimizedCacheDir);
    const QString output =
        QDir(m_optimizedCacheDir).filePath(playability::optimizedFileName(job.entryId, size, modified));

    // Runs on the transcode's own thread: it reads the generations and emits
    // signals, nothing else.
    struct ProgressState
    {
        int attempt = 1;
        double fraction = -1.0;
    };
    auto state = std::make_shared<ProgressState>();
    const QString entryId = job.entryId;
    const QString retryLabel = tr("Optimizing %1 (retrying at higher quality)").arg(fileNameOf(job.filePath));
    codec::TranscodeOptions options;
    options.minPsnrDb = 45.0;
    options.ratesPerRung = 3;
    options.checkPlaybackPath = true;
    options.probeBudget = kProbeBudgetMs;
    options.progress = [this, state, entryId, retryLabel](std::int64_t positionUs, std::int64_t totalUs,
                                                          int attempt) {
        if (attempt != state->attempt) {
            state->attempt = attempt;
            state->fraction = -1.0;
            emit jobStarted(static_cast<int>(Job::Optimize), retryLabel);
        }
        if (totalUs > 0) {
            const double fraction =
                std::clamp(static_cast<double>(positionUs) / static_cast<double>(totalUs), 0.0, 1.0);
            if (fraction >= 1.0 || fraction - state->fraction >= 0.01) {
                state->fraction = fraction;
                emit analyzeProgress(entryId, fraction);
            }
        }
        return !cancelRequested();
    };

    const codec::TranscodeResult result = transcodeFile(job.filePath, output, options);
    qCInfo(svlLibraryScanner).noquote().nospace()
        << "Optimize " << job.entryId << ": " << codec::transcodeStatusName(result.status) << " encoder "
        << QString::fromStdString(result.encoder) << " bitrate " << result.bitrate << " worst PSNR Y/U/V "
        << result.worstY << "/" << result.worstU << "/" << result.worstV << " at "
        << static_cast<double>(result.worstAtUs) / 1e6 << " s";

    if (result.status == codec::TranscodeStatus::Ok) {
        removeOptimizedExcept(job.entryId, output);
        if (playability_store::storeOptimizeOutcome(m_database.get(), job.entryId, playability::kDone,
                                                    QString::fromLatin1(codec::playbackPathName(result.verdict.path)),
                                                    key, output))
            return true;
        removeOptimizedExcept(job.entryId, QString());
        return false;
    }
    if (result.status == codec::TranscodeStatus::Cancelled || cancelRequested())
        return false;
    removeOptimizedExcept(job.entryId, QString());
    const QString outcomeState =
        result.status == codec::TranscodeStatus::Unsupported ? playability::kUnsupported : playability::kFailed;
    playability_store::storeOptimizeOutcome(m_database.get(), job.entryId, outcomeState,
                                            QString::fromStdString(result.message), key, QString());
    return false;
}

void LibraryWorker::removeOptimizedExcept(const QString &entryId, const QString &keepPath)
{
    const QString folder = m_optimizedCacheDir.trimmed();
    if (entryId.isEmpty() || folder.isEmpty())
        return;
    QDir dir(folder);
    const QStringList names =
        dir.entryList({entryId + QStringLiteral("-*.mov")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (path != keepPath)
            QFile::remove(path);
    }
}
