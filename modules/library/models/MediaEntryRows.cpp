// The row side of MediaEntry: the upsert, the loads and the lookups.
#include "modules/library/models/MediaEntry.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/LibraryValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Columns in table order. save() writes the first 31 (id and created_at only
// on insert); the rest belong to the playability statements.
const QStringList kColumns{
    QStringLiteral("id"),
    QStringLiteral("directory_id"),
    QStringLiteral("relative_path"),
    QStringLiteral("filename"),
    QStringLiteral("media_type"),
    QStringLiteral("file_size"),
    QStringLiteral("file_modified"),
    QStringLiteral("duration"),
    QStringLiteral("sample_rate"),
    QStringLiteral("channels"),
    QStringLiteral("bitrate"),
    QStringLiteral("audio_codec"),
    QStringLiteral("video_width"),
    QStringLiteral("video_height"),
    QStringLiteral("frame_rate"),
    QStringLiteral("video_codec"),
    QStringLiteral("title"),
    QStringLiteral("artist"),
    QStringLiteral("album"),
    QStringLiteral("integrated_lufs"),
    QStringLiteral("true_peak_dbtp"),
    QStringLiteral("loudness_range"),
    QStringLiteral("detected_bpm"),
    QStringLiteral("detected_bpm_confidence"),
    QStringLiteral("manual_bpm"),
    QStringLiteral("analysis_status"),
    QStringLiteral("analysis_error"),
    QStringLiteral("last_analyzed"),
    QStringLiteral("created_at"),
    QStringLiteral("updated_at"),
    QStringLiteral("thumbnail_path"),
    QStringLiteral("playback_path"),
    QStringLiteral("playback_reason"),
    QStringLiteral("playback_detail"),
    QStringLiteral("playback_adapter"),
    QStringLiteral("playback_checked_at"),
    QStringLiteral("playback_codec"),
    QStringLiteral("playback_profile"),
    QStringLiteral("playback_pixel_format"),
    QStringLiteral("playback_optimizable"),
    QStringLiteral("playback_advice"),
    QStringLiteral("optimized_path"),
    QStringLiteral("optimize_state"),
    QStringLiteral("optimize_detail"),
    QStringLiteral("optimize_key"),
};
constexpr int kSavedColumns = 31;

QString upsertStatement()
{
    const QStringList saved = kColumns.mid(0, kSavedColumns);
    QStringList parameters;
    QStringList updates;
    for (const QString &column : saved) {
        parameters << QLatin1Char(':') + column;
        if (column != QLatin1String("id") && column != QLatin1String("created_at"))
            updates << column + QStringLiteral(" = excluded.") + column;
    }
    return QStringLiteral("INSERT INTO media_entries (%1) VALUES (%2) ON CONFLICT(id) DO UPDATE SET %3")
        .arg(saved.join(QStringLiteral(", ")), parameters.join(QStringLiteral(", ")),
             updates.join(QStringLiteral(", ")));
}

// NaN and infinities cannot be stored as REAL; they mean "not measured".
QVariant loudnessValue(double value)
{
    return std::isfinite(value) ? QVariant(value) : QVariant();
}

double loudnessOf(const QVariant &value)
{
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

} // namespace

QString MediaEntry::selectColumns()
{
    static const QString columns = kColumns.join(QStringLiteral(", "));
    return columns;
}

bool MediaEntry::save(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot save media entry: database not initialized";
        return false;
    }
    touch();

    static const QString statement = upsertStatement();
    QString prepareError;
    QSqlQuery *const cached = database->cachedQuery(statement, &prepareError);
    if (!cached) {
        qCWarning(svlLibraryModel).noquote() << "Failed to save media entry:" << prepareError;
        return false;
    }
    QSqlQuery &query = *cached;
    using library::isoOrNull;
    using library::textValue;
    query.bindValue(QStringLiteral(":id"), m_id);
    query.bindValue(QStringLiteral(":directory_id"), m_directoryId.isEmpty() ? QVariant() : QVariant(m_directoryId));
    query.bindValue(QStringLiteral(":relative_path"), textValue(m_relativePath));
    query.bindValue(QStringLiteral(":filename"), textValue(m_filename));
    query.bindValue(QStringLiteral(":media_type"), mediaTypeString());
    query.bindValue(QStringLiteral(":file_size"), m_fileSize);
    query.bindValue(QStringLiteral(":file_modified"), isoOrNull(m_fileModified));
    query.bindValue(QStringLiteral(":duration"), m_duration);
    query.bindValue(QStringLiteral(":sample_rate"), m_sampleRate);
    query.bindValue(QStringLiteral(":channels"), m_channels);
    query.bindValue(QStringLiteral(":bitrate"), m_bitrate);
    query.bindValue(QStringLiteral(":audio_codec"), textValue(m_audioCodec));
    query.bindValue(QStringLiteral(":video_width"), m_videoWidth);
    query.bindValue(QStringLiteral(":video_height"), m_videoHeight);
    query.bindValue(QStringLiteral(":frame_rate"), m_frameRate);
    query.bindValue(QStringLiteral(":video_codec"), textValue(m_videoCodec));
    query.bindValue(QStringLiteral(":title"), textValue(m_title));
    query.bindValue(QStringLiteral(":artist"), textValue(m_artist));
    query.bindValue(QStringLiteral(":album"), textValue(m_album));
    query.bindValue(QStringLiteral(":integrated_lufs"), loudnessValue(m_integratedLufs));
    query.bindValue(QStringLiteral(":true_peak_dbtp"), loudnessValue(m_truePeakDbtp));
    query.bindValue(QStringLiteral(":loudness_range"), loudnessValue(m_loudnessRange));
    query.bindValue(QStringLiteral(":detected_bpm"), m_detectedBpm);
    query.bindValue(QStringLiteral(":detected_bpm_confidence"), m_detectedBpmConfidence);
    query.bindValue(QStringLiteral(":manual_bpm"), m_manualBpm);
    query.bindValue(QStringLiteral(":analysis_status"), analysisStatusString());
    query.bindValue(QStringLiteral(":analysis_error"), textValue(m_analysisError));
    query.bindValue(QStringLiteral(":last_analyzed"), isoOrNull(m_lastAnalyzed));
    query.bindValue(QStringLiteral(":created_at"), isoOrNull(m_createdAt));
    query.bindValue(QStringLiteral(":updated_at"), isoOrNull(m_updatedAt));
    query.bindValue(QStringLiteral(":thumbnail_path"), textValue(m_thumbnailPath));
    const bool saved = query.exec();
    if (!saved)
        qCWarning(svlLibraryModel).noquote() << "Failed to save media entry:" << query.lastError().text();
    query.finish();
    return saved;
}

bool MediaEntry::remove(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove media entry: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("DELETE FROM media_entries WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), m_id);
    if (!query.exec()) {
        qCWarning(svlLibraryModel).noquote() << "Failed to remove media entry:" << query.lastError().text();
        return false;
    }
    return true;
}

MediaEntry *MediaEntry::load(MediaLibraryDatabase *database, const QString &id, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load media entry: database not initialized";
        return nullptr;
    }
    static const QString statement =
        QStringLiteral("SELECT ") + selectColumns() + QStringLiteral(" FROM media_entries WHERE id = :id");
    QSqlQuery *const query = database->cachedQuery(statement);
    if (!query)
        return nullptr;
    query->bindValue(QStringLiteral(":id"), id);
    MediaEntry *entry = query->exec() && query->next() ? fromQuery(*query, parent) : nullptr;
    query->finish();
    return entry;
}

QList<MediaEntry *> MediaEntry::loadByDirectory(MediaLibraryDatabase *database, const QString &directoryId,
                                                QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load media entries: database not initialized";
        return {};
    }
    QStringList ids;
    {
        QSqlQuery query(database->database());
        query.prepare(QStringLiteral(
            "SELECT id FROM media_entries WHERE directory_id = :directory_id ORDER BY filename"));
        query.bindValue(QStringLiteral(":directory_id"), directoryId);
        if (!query.exec()) {
            qCWarning(svlLibraryModel).noquote() << "Failed to load media entries:" << query.lastError().text();
            return {};
        }
        while (query.next())
            ids << query.value(0).toString();
    }
    QList<MediaEntry *> entries;
    for (const QString &id : ids) {
        if (MediaEntry *entry = load(database, id, parent))
            entries << entry;
    }
    return entries;
}

MediaEntry *MediaEntry::loadFirstId(MediaLibraryDatabase *database, QSqlQuery &query, QObject *parent)
{
    if (!query.exec() || !query.next()) {
        query.finish();
        return nullptr;
    }
    const QString id = query.value(0).toString();
    query.finish();
    return load(database, id, parent);
}

MediaEntry *MediaEntry::findByPath(MediaLibraryDatabase *database, const QString &directoryId,
                                   const QString &relativePath, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot find media entry: database not initialized";
        return nullptr;
    }
    QSqlQuery *const query = database->cachedQuery(QStringLiteral(
        "SELECT id FROM media_entries WHERE directory_id = :directory_id AND relative_path = :relative_path"));
    if (!query)
        return nullptr;
    query->bindValue(QStringLiteral(":directory_id"), directoryId);
    query->bindValue(QStringLiteral(":relative_path"), relativePath);
    return loadFirstId(database, *query, parent);
}

MediaEntry *MediaEntry::findByAbsolutePath(MediaLibraryDatabase *database, const QString &path, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot find media entry: database not initialized";
        return nullptr;
    }
    QSqlQuery query(database->database());
    query.prepare(
        QStringLiteral("SELECT id FROM media_entries WHERE directory_id IS NULL AND relative_path = :path"));
    query.bindValue(QStringLiteral(":path"), path);
    return loadFirstId(database, query, parent);
}

MediaEntry *MediaEntry::fromQuery(QSqlQuery &query, QObject *parent)
{
    auto *entry = new MediaEntry(query.value(0).toString(), parent);
    int column = 1;
    const auto next = [&query, &column]() { return query.value(column++); };

    entry->m_directoryId = next().toString();
    entry->m_relativePath = next().toString();
    entry->m_filename = next().toString();
    entry->m_mediaType = mediaTypeFromString(next().toString());
    entry->m_fileSize = next().toLongLong();
    entry->m_fileModified = library::parseIso(next());
    entry->m_duration = next().toDouble();
    entry->m_sampleRate = next().toInt();
    entry->m_channels = next().toInt();
    entry->m_bitrate = next().toInt();
    entry->m_audioCodec = next().toString();
    entry->m_videoWidth = next().toInt();
    entry->m_videoHeight = next().toInt();
    entry->m_frameRate = next().toDouble();
    entry->m_videoCodec = next().toString();
    entry->m_title = next().toString();
    entry->m_artist = next().toString();
    entry->m_album = next().toString();
    entry->m_integratedLufs = loudnessOf(next());
    entry->m_truePeakDbtp = loudnessOf(next());
    entry->m_loudnessRange = loudnessOf(next());
    entry->m_detectedBpm = next().toDouble();
    entry->m_detectedBpmConfidence = next().toDouble();
    entry->m_manualBpm = next().toDouble();
    entry->m_analysisStatus = analysisStatusFromString(next().toString());
    entry->m_analysisError = next().toString();
    entry->m_lastAnalyzed = library::parseIso(next());
    entry->m_createdAt = library::parseIso(next());
    entry->m_updatedAt = library::parseIso(next());
    entry->m_thumbnailPath = next().toString();
    entry->m_playbackPath = next().toString();
    entry->m_playbackReason = next().toString();
    entry->m_playbackDetail = next().toString();
    entry->m_playbackAdapter = next().toString();
    entry->m_playbackCheckedAt = library::parseIso(next());
    entry->m_playbackCodec = next().toString();
    entry->m_playbackProfile = next().toString();
    entry->m_playbackPixelFormat = next().toString();
    entry->m_playbackOptimizable = next().toLongLong() != 0;
    entry->m_playbackAdvice = next().toString();
    entry->m_optimizedPath = next().toString();
    entry->m_optimizeState = next().toString();
    entry->m_optimizeDetail = next().toString();
    entry->m_optimizeKey = next().toString();
    return entry;
}
