#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MediaLibraryDatabase;
class QSqlQuery;

// One media file of the library (a row of media_entries): where it lies, what
// it is, what analysis found, and the last playability verdict and optimized
// copy. An entry is a snapshot of its row; changes reach the store only
// through save(), which never touches the playback_*, optimize_* and
// optimized_path columns (the playability statements own them).
class MediaEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Media entries come from the media library")
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString directoryId READ directoryId WRITE setDirectoryId NOTIFY directoryIdChanged)
    Q_PROPERTY(QString relativePath READ relativePath WRITE setRelativePath NOTIFY relativePathChanged)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged)
    Q_PROPERTY(QString mediaType READ mediaTypeString CONSTANT)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPath WRITE setThumbnailPath NOTIFY thumbnailPathChanged)
    Q_PROPERTY(qint64 fileSize READ fileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(QDateTime fileModified READ fileModified NOTIFY fileModifiedChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(int sampleRate READ sampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(int channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(int bitrate READ bitrate NOTIFY bitrateChanged)
    Q_PROPERTY(QString audioCodec READ audioCodec NOTIFY audioCodecChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY artistChanged)
    Q_PROPERTY(QString album READ album WRITE setAlbum NOTIFY albumChanged)
    Q_PROPERTY(double integratedLufs READ integratedLufs NOTIFY integratedLufsChanged)
    Q_PROPERTY(double truePeakDbtp READ truePeakDbtp NOTIFY truePeakDbtpChanged)
    Q_PROPERTY(double loudnessRange READ loudnessRange NOTIFY loudnessRangeChanged)
    Q_PROPERTY(double detectedBpm READ detectedBpm NOTIFY detectedBpmChanged)
    Q_PROPERTY(double detectedBpmConfidence READ detectedBpmConfidence NOTIFY detectedBpmConfidenceChanged)
    Q_PROPERTY(double manualBpm READ manualBpm WRITE setManualBpm NOTIFY manualBpmChanged)
    Q_PROPERTY(double effectiveBpm READ effectiveBpm NOTIFY effectiveBpmChanged)
    Q_PROPERTY(QString analysisStatus READ analysisStatusString NOTIFY analysisStatusChanged)
    Q_PROPERTY(QString analysisError READ analysisError NOTIFY analysisErrorChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY analysisStatusChanged)
    Q_PROPERTY(bool isAnalyzed READ isAnalyzed NOTIFY analysisStatusChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt NOTIFY updatedAtChanged)

public:
    enum MediaType { Audio = 0, Video = 1, Image = 2 };
    Q_ENUM(MediaType)
    enum AnalysisStatus { Pending = 0, Analyzing = 1, Completed = 2, Failed = 3 };
    Q_ENUM(AnalysisStatus)

    explicit MediaEntry(QObject *parent = nullptr);
    MediaEntry(const QString &id, QObject *parent);

    QString id() const { return m_id; }
    QString directoryId() const { return m_directoryId; }
    QString relativePath() const { return m_relativePath; }
    QString filename() const { return m_filename; }
    MediaType mediaType() const { return m_mediaType; }
    QString thumbnailPath() const { return m_thumbnailPath; }
    qint64 fileSize() const { return m_fileSize; }
    QDateTime fileModified() const { return m_fileModified; }
    double duration() const { return m_duration; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    int bitrate() const { return m_bitrate; }
    QString audioCodec() const { return m_audioCodec; }
    int videoWidth() const { return m_videoWidth; }
    int videoHeight() const { return m_videoHeight; }
    double frameRate() const { return m_frameRate; }
    QString videoCodec() const { return m_videoCodec; }
    QString title() const { return m_title; }
    QString artist() const { return m_artist; }
    QString album() const { return m_album; }
    double integratedLufs() const { return m_integratedLufs; }
    double truePeakDbtp() const { return m_truePeakDbtp; }
    double loudnessRange() const { return m_loudnessRange; }
    double detectedBpm() const { return m_detectedBpm; }
    double detectedBpmConfidence() const { return m_detectedBpmConfidence; }
    double manualBpm() const { return m_manualBpm; }
    AnalysisStatus analysisStatus() const { return m_analysisStatus; }
    QString analysisError() const { return m_analysisError; }
    QDateTime lastAnalyzed() const { return m_lastAnalyzed; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }

    // Written only by the playability statements; read here.
    QString playbackPath() const { return m_playbackPath; }
    QString playbackReason() const { return m_playbackReason; }
    QString playbackDetail() const { return m_playbackDetail; }
    QString playbackAdapter() const { return m_playbackAdapter; }
    QDateTime playbackCheckedAt() const { return m_playbackCheckedAt; }
    QString playbackCodec() const { return m_playbackCodec; }
    QString playbackProfile() const { return m_playbackProfile; }
    QString playbackPixelFormat() const { return m_playbackPixelFormat; }
    bool playbackOptimizable() const { return m_playbackOptimizable; }
    QString playbackAdvice() const { return m_playbackAdvice; }
    QString optimizedPath() const { return m_optimizedPath; }
    QString optimizeState() const { return m_optimizeState; }
    QString optimizeDetail() const { return m_optimizeDetail; }
    QString optimizeKey() const { return m_optimizeKey; }

    // Setters that change place, name, tags or manual tempo also move
    // updatedAt; a value equal to the current one changes nothing.
    void setDirectoryId(const QString &value);
    void setRelativePath(const QString &value);
    void setFilename(const QString &value);
    void setTitle(const QString &value);
    void setArtist(const QString &value);
    void setAlbum(const QString &value);
    void setManualBpm(double value);
    void setThumbnailPath(const QString &value);
    void setAudioCodec(const QString &value);
    void setAnalysisError(const QString &value);
    void setFileSize(qint64 value);
    void setSampleRate(int value);
    void setChannels(int value);
    void setBitrate(int value);
    void setFileModified(const QDateTime &value);
    void setDuration(double value);
    void setIntegratedLufs(double value);
    void setTruePeakDbtp(double value);
    void setLoudnessRange(double value);
    void setDetectedBpmConfidence(double value);
    void setDetectedBpm(double value);
    void setAnalysisStatus(AnalysisStatus value);
    // Filled once by whoever creates the entry; no comparison, no signal.
    void setMediaType(MediaType value);
    void setVideoWidth(int value);
    void setVideoHeight(int value);
    void setFrameRate(double value);
    void setVideoCodec(const QString &value);
    void setLastAnalyzed(const QDateTime &value);

    bool isAnalyzing() const { return m_analysisStatus == Analyzing; }
    bool isAnalyzed() const { return m_analysisStatus == Completed; }

    // "Audio", "Video", "Image" and "pending", "analyzing", "completed",
    // "failed": the stored and JSON forms.
    QString mediaTypeString() const;
    QString analysisStatusString() const;
    static QString mediaTypeToString(MediaType type);
    static MediaType mediaTypeFromString(const QString &text);
    static QString analysisStatusToString(AnalysisStatus status);
    static AnalysisStatus analysisStatusFromString(const QString &text);

    // The manual tempo when set (above 0), else the detected one.
    double effectiveBpm() const;
    Q_INVOKABLE QString displayName() const;
    // "m:ss" with unfolded minutes ("62:05"); "--:--" without a duration.
    Q_INVOKABLE QString durationString() const;
    // The file's absolute path below the folder's local path; an absolute
    // relativePath (a file outside every folder) comes back unchanged.
    QString fullPath(const QString &folderPath) const;

    bool playbackCheckedOn(const QString &adapterKey) const;
    // Checked on this adapter, on a CPU path, and with no current copy.
    bool playbackFlagged(const QString &adapterKey) const;
    // The playability cache key of the file as recorded.
    QString sourceKey() const;
    // The optimized copy was made for the file's recorded size and time.
    bool optimizedCurrent() const;

    bool save(MediaLibraryDatabase *database);
    bool remove(MediaLibraryDatabase *database);
    static MediaEntry *load(MediaLibraryDatabase *database, const QString &id, QObject *parent = nullptr);
    static QList<MediaEntry *> loadByDirectory(MediaLibraryDatabase *database, const QString &directoryId,
                                               QObject *parent = nullptr);
    static MediaEntry *findByPath(MediaLibraryDatabase *database, const QString &directoryId,
                                  const QString &relativePath, QObject *parent = nullptr);
    // A file outside every library folder, by its stored absolute path.
    static MediaEntry *findByAbsolutePath(MediaLibraryDatabase *database, const QString &path,
                                          QObject *parent = nullptr);

    // Every column of media_entries in table order, for bulk readers that
    // build entries with fromQuery.
    static QString selectColumns();
    static MediaEntry *fromQuery(QSqlQuery &query, QObject *parent = nullptr);

    QJsonObject toJson() const;
    static MediaEntry *fromJson(const QJsonObject &json, QObject *parent = nullptr);

signals:
    void directoryIdChanged();
    void relativePathChanged();
    void filenameChanged();
    void fileSizeChanged();
    void fileModifiedChanged();
    void durationChanged();
    void sampleRateChanged();
    void channelsChanged();
    void bitrateChanged();
    void audioCodecChanged();
    void titleChanged();
    void artistChanged();
    void albumChanged();
    void integratedLufsChanged();
    void truePeakDbtpChanged();
    void loudnessRangeChanged();
    void detectedBpmChanged();
    void detectedBpmConfidenceChanged();
    void manualBpmChanged();
    void effectiveBpmChanged();
    void analysisStatusChanged();
    void analysisErrorChanged();
    void updatedAtChanged();
    void thumbnailPathChanged();

private:
    void touch();
    // Assigns a changed value and emits; false when nothing changed.
    void assignTouchingText(QString &field, const QString &value, void (MediaEntry::*changed)());
    bool assignText(QString &field, const QString &value, void (MediaEntry::*changed)());
    bool assignDouble(double &field, double value, void (MediaEntry::*changed)());
    static MediaEntry *loadFirstId(MediaLibraryDatabase *database, QSqlQuery &query, QObject *parent);

    QString m_id;
    QString m_directoryId;
    QString m_relativePath;
    QString m_filename;
    MediaType m_mediaType = Audio;
    QString m_thumbnailPath;
    qint64 m_fileSize = 0;
    QDateTime m_fileModified;
    double m_duration = 0.0;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bitrate = 0;
    QString m_audioCodec;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    double m_frameRate = 0.0;
    QString m_videoCodec;
    QString m_title;
    QString m_artist;
    QString m_album;
    double m_integratedLufs;
    double m_truePeakDbtp;
    double m_loudnessRange;
    double m_detectedBpm = 0.0;
    double m_detectedBpmConfidence = 0.0;
    double m_manualBpm = 0.0;
    AnalysisStatus m_analysisStatus = Pending;
    QString m_analysisError;
    QDateTime m_lastAnalyzed;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QString m_playbackPath;
    QString m_playbackReason;
    QString m_playbackDetail;
    QString m_playbackAdapter;
    QDateTime m_playbackCheckedAt;
    QString m_playbackCodec;
    QString m_playbackProfile;
    QString m_playbackPixelFormat;
    bool m_playbackOptimizable = false;
    QString m_playbackAdvice;
    QString m_optimizedPath;
    QString m_optimizeState;
    QString m_optimizeDetail;
    QString m_optimizeKey;
};
