#include "modules/library/models/MediaEntry.h"

#include "modules/core/config/NewId.h"
#include "modules/library/models/LibraryValues.h"
#include "modules/library/playability/Playability.h"

#include <QDir>
#include <QJsonValue>
#include <QtNumeric>

#include <cmath>
#include <limits>

namespace {

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

QJsonValue numberOrNull(double value)
{
    return std::isnan(value) ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// A JSON number, or a text holding a whole number; anything else is 0.
qint64 jsonInt64(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return value.toInteger(0);
}

// Missing gives NaN (not measured); null or a non-number gives NaN too.
double jsonLoudness(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : kNotMeasured;
}

} // namespace

MediaEntry::MediaEntry(QObject *parent)
    : MediaEntry(newId(), parent)
{
}

MediaEntry::MediaEntry(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_integratedLufs(kNotMeasured)
    , m_truePeakDbtp(kNotMeasured)
    , m_loudnessRange(kNotMeasured)
    , m_createdAt(library::currentTime())
    , m_updatedAt(m_createdAt)
{
}

void MediaEntry::touch()
{
    m_updatedAt = library::currentTime();
}

bool MediaEntry::assignText(QString &field, const QString &value, void (MediaEntry::*changed)())
{
    if (field == value)
        return false;
    field = value;
    emit(this->*changed)();
    return true;
}

// Equal within 1e-12 relative: 0 equals only 0 and NaN equals nothing, so a
// NaN always counts as a change.
bool MediaEntry::assignDouble(double &field, double value, void (MediaEntry::*changed)())
{
    if (qFuzzyCompare(field, value))
        return false;
    field = value;
    emit(this->*changed)();
    return true;
}

// Place and name changes also move updatedAt: the change signal, then
// updatedAtChanged.
void MediaEntry::assignTouchingText(QString &field, const QString &value, void (MediaEntry::*changed)())
{
    if (field == value)
        return;
    field = value;
    touch();
    emit(this->*changed)();
    emit updatedAtChanged();
}

void MediaEntry::setDirectoryId(const QString &value)
{
    assignTouchingText(m_directoryId, value, &MediaEntry::directoryIdChanged);
}

void MediaEntry::setRelativePath(const QString &value)
{
    assignTouchingText(m_relativePath, value, &MediaEntry::relativePathChanged);
}

void MediaEntry::setFilename(const QString &value)
{
    assignTouchingText(m_filename, value, &MediaEntry::filenameChanged);
}

void MediaEntry::setTitle(const QString &value)
{
    assignTouchingText(m_title, value, &MediaEntry::titleChanged);
}

void MediaEntry::setArtist(const QString &value)
{
    assignTouchingText(m_artist, value, &MediaEntry::artistChanged);
}

void MediaEntry::setAlbum(const QString &value)
{
    assignTouchingText(m_album, value, &MediaEntry::albumChanged);
}

void MediaEntry::setManualBpm(double value)
{
    if (qFuzzyCompare(m_manualBpm, value))
        return;
    m_manualBpm = value;
    touch();
    emit manualBpmChanged();
    emit effectiveBpmChanged();
    emit updatedAtChanged();
}

void MediaEntry::setThumbnailPath(const QString &value)
{
    assignText(m_thumbnailPath, value, &MediaEntry::thumbnailPathChanged);
}

void MediaEntry::setAudioCodec(const QString &value)
{
    assignText(m_audioCodec, value, &MediaEntry::audioCodecChanged);
}

void MediaEntry::setAnalysisError(const QString &value)
{
    assignText(m_analysisError, value, &MediaEntry::analysisErrorChanged);
}

void MediaEntry::setFileSize(qint64 value)
{
    if (m_fileSize == value)
        return;
    m_fileSize = value;
    emit fileSizeChanged();
}

void MediaEntry::setSampleRate(int value)
{
    if (m_sampleRate == value)
        return;
    m_sampleRate = value;
    emit sampleRateChanged();
}

void MediaEntry::setChannels(int value)
{
    if (m_channels == value)
        return;
    m_channels = value;
    emit channelsChanged();
}

void MediaEntry::setBitrate(int value)
{
    if (m_bitrate == value)
        return;
    m_bitrate = value;
    emit bitrateChanged();
}

void MediaEntry::setFileModified(const QDateTime &value)
{
    if (m_fileModified == value)
        return;
    m_fileModified = value;
    emit fileModifiedChanged();
}

void MediaEntry::setDuration(double value)
{
    assignDouble(m_duration, value, &MediaEntry::durationChanged);
}

void MediaEntry::setIntegratedLufs(double value)
{
    assignDouble(m_integratedLufs, value, &MediaEntry::integratedLufsChanged);
}

void MediaEntry::setTruePeakDbtp(double value)
{
    assignDouble(m_truePeakDbtp, value, &MediaEntry::truePeakDbtpChanged);
}

void MediaEntry::setLoudnessRange(double value)
{
    assignDouble(m_loudnessRange, value, &MediaEntry::loudnessRangeChanged);
}

void MediaEntry::setDetectedBpmConfidence(double value)
{
    assignDouble(m_detectedBpmConfidence, value, &MediaEntry::detectedBpmConfidenceChanged);
}

void MediaEntry::setDetectedBpm(double value)
{
    if (assignDouble(m_detectedBpm, value, &MediaEntry::detectedBpmChanged))
        emit effectiveBpmChanged();
}

void MediaEntry::setAnalysisStatus(AnalysisStatus value)
{
    if (m_analysisStatus == value)
        return;
    m_analysisStatus = value;
    emit analysisStatusChanged();
}

void MediaEntry::setMediaType(MediaType value)
{
    m_mediaType = value;
}

void MediaEntry::setVideoWidth(int value)
{
    m_videoWidth = value;
}

void MediaEntry::setVideoHeight(int value)
{
    m_videoHeight = value;
}

void MediaEntry::setFrameRate(double value)
{
    m_frameRate = value;
}

void MediaEntry::setVideoCodec(const QString &value)
{
    m_videoCodec = value;
}

void MediaEntry::setLastAnalyzed(const QDateTime &value)
{
    m_lastAnalyzed = value;
}

QString MediaEntry::mediaTypeString() const
{
    return mediaTypeToString(m_mediaType);
}

QString MediaEntry::analysisStatusString() const
{
    return analysisStatusToString(m_analysisStatus);
}

QString MediaEntry::mediaTypeToString(MediaType type)
{
    switch (type) {
    case Video:
        return QStringLiteral("Video");
    case Image:
        return QStringLiteral("Image");
    case Audio:
        break;
    }
    return QStringLiteral("Audio");
}

// Exact and case-sensitive: rows written with "audio" or "video" read as audio.
MediaEntry::MediaType MediaEntry::mediaTypeFromString(const QString &text)
{
    if (text == QLatin1String("Video"))
        return Video;
    if (text == QLatin1String("Image"))
        return Image;
    return Audio;
}

QString MediaEntry::analysisStatusToString(AnalysisStatus status)
{
    switch (status) {
    case Analyzing:
        return QStringLiteral("analyzing");
    case Completed:
        return QStringLiteral("completed");
    case Failed:
        return QStringLiteral("failed");
    case Pending:
        break;
    }
    return QStringLiteral("pending");
}

MediaEntry::AnalysisStatus MediaEntry::analysisStatusFromString(const QString &text)
{
    if (text == QLatin1String("analyzing"))
        return Analyzing;
    if (text == QLatin1String("completed"))
        return Completed;
    if (text == QLatin1String("failed"))
        return Failed;
    return Pending;
}

double MediaEntry::effectiveBpm() const
{
    return m_manualBpm > 0 ? m_manualBpm : m_detectedBpm;
}

QString MediaEntry::displayName() const
{
    return m_title.isEmpty() ? m_filename : m_title;
}

QString MediaEntry::durationString() const
{
    // A NaN or infinite duration has no whole seconds to show.
    if (!(m_duration > 0) || !std::isfinite(m_duration))
        return QStringLiteral("--:--");
    const auto seconds = static_cast<qint64>(m_duration);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString MediaEntry::fullPath(const QString &folderPath) const
{
    if (QDir::isAbsolutePath(m_relativePath))
        return m_relativePath;
    const QString folder = folderPath.isEmpty() ? QStringLiteral(".") : folderPath;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + m_relativePath;
    return folder + QLatin1Char('/') + m_relativePath;
}

bool MediaEntry::playbackCheckedOn(const QString &adapterKey) const
{
    return !m_playbackPath.isEmpty() && m_playbackAdapter == adapterKey;
}

bool MediaEntry::playbackFlagged(const QString &adapterKey) const
{
    return playbackCheckedOn(adapterKey) && playability::isFlaggedPath(m_playbackPath) && !optimizedCurrent();
}

QString MediaEntry::sourceKey() const
{
    return playability::cacheKey(m_fileSize, m_fileModified.toSecsSinceEpoch());
}

bool MediaEntry::optimizedCurrent() const
{
    return playability::optimizedNameMatches(m_optimizedPath, m_fileSize, m_fileModified.toSecsSinceEpoch());
}

QJsonObject MediaEntry::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("directoryId"), m_directoryId);
    json.insert(QStringLiteral("relativePath"), m_relativePath);
    json.insert(QStringLiteral("filename"), m_filename);
    json.insert(QStringLiteral("mediaType"), mediaTypeString());
    json.insert(QStringLiteral("thumbnailPath"), m_thumbnailPath);
    json.insert(QStringLiteral("fileSize"), m_fileSize);
    if (m_fileModified.isValid())
        json.insert(QStringLiteral("fileModified"), library::isoText(m_fileModified));
    json.insert(QStringLiteral("duration"), m_duration);
    json.insert(QStringLiteral("sampleRate"), m_sampleRate);
    json.insert(QStringLiteral("channels"), m_channels);
    json.insert(QStringLiteral("bitrate"), m_bitrate);
    json.insert(QStringLiteral("audioCodec"), m_audioCodec);
    json.insert(QStringLiteral("videoWidth"), m_videoWidth);
    json.insert(QStringLiteral("videoHeight"), m_videoHeight);
    json.insert(QStringLiteral("frameRate"), m_frameRate);
    json.insert(QStringLiteral("videoCodec"), m_videoCodec);
    json.insert(QStringLiteral("title"), m_title);
    json.insert(QStringLiteral("artist"), m_artist);
    json.insert(QStringLiteral("album"), m_album);
    json.insert(QStringLiteral("integratedLufs"), numberOrNull(m_integratedLufs));
    json.insert(QStringLiteral("truePeakDbtp"), numberOrNull(m_truePeakDbtp));
    json.insert(QStringLiteral("loudnessRange"), numberOrNull(m_loudnessRange));
    json.insert(QStringLiteral("detectedBpm"), m_detectedBpm);
    json.insert(QStringLiteral("detectedBpmConfidence"), m_detectedBpmConfidence);
    json.insert(QStringLiteral("manualBpm"), m_manualBpm);
    json.insert(QStringLiteral("analysisStatus"), analysisStatusString());
    json.insert(QStringLiteral("analysisError"), m_analysisError);
    if (m_lastAnalyzed.isValid())
        json.insert(QStringLiteral("lastAnalyzed"), library::isoText(m_lastAnalyzed));
    json.insert(QStringLiteral("createdAt"), library::isoText(m_createdAt));
    json.insert(QStringLiteral("updatedAt"), library::isoText(m_updatedAt));
    return json;
}

MediaEntry *MediaEntry::fromJson(const QJsonObject &json, QObject *parent)
{
    auto *entry = new MediaEntry(json.value(QStringLiteral("id")).toString(), parent);
    const auto text = [&json](const char *key) { return json.value(QLatin1String(key)).toString(); };
    const auto integer = [&json](const char *key) { return json.value(QLatin1String(key)).toInt(0); };
    const auto number = [&json](const char *key) { return json.value(QLatin1String(key)).toDouble(0.0); };
    const auto time = [&json](const char *key) { return library::parseIso(json.value(QLatin1String(key)).toString()); };

    entry->m_directoryId = text("directoryId");
    entry->m_relativePath = text("relativePath");
    entry->m_filename = text("filename");
    entry->m_mediaType = mediaTypeFromString(text("mediaType"));
    entry->m_thumbnailPath = text("thumbnailPath");
    entry->m_fileSize = jsonInt64(json.value(QStringLiteral("fileSize")));
    entry->m_fileModified = time("fileModified");
    entry->m_duration = number("duration");
    entry->m_sampleRate = integer("sampleRate");
    entry->m_channels = integer("channels");
    entry->m_bitrate = integer("bitrate");
    entry->m_audioCodec = text("audioCodec");
    entry->m_videoWidth = integer("videoWidth");
    entry->m_videoHeight = integer("videoHeight");
    entry->m_frameRate = number("frameRate");
    entry->m_videoCodec = text("videoCodec");
    entry->m_title = text("title");
    entry->m_artist = text("artist");
    entry->m_album = text("album");
    entry->m_integratedLufs = jsonLoudness(json.value(QStringLiteral("integratedLufs")));
    entry->m_truePeakDbtp = jsonLoudness(json.value(QStringLiteral("truePeakDbtp")));
    entry->m_loudnessRange = jsonLoudness(json.value(QStringLiteral("loudnessRange")));
    entry->m_detectedBpm = number("detectedBpm");
    entry->m_detectedBpmConfidence = number("detectedBpmConfidence");
    entry->m_manualBpm = number("manualBpm");
    entry->m_analysisStatus = analysisStatusFromString(text("analysisStatus"));
    entry->m_analysisError = text("analysisError");
    entry->m_lastAnalyzed = time("lastAnalyzed");
    // Missing times stay unset rather than "now": an entry imported without
    // them is stored with NULL times.
    entry->m_createdAt = time("createdAt");
    entry->m_updatedAt = time("updatedAt");
    return entry;
}
