#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class CuePoint;
class MediaLibraryDatabase;

// A named set of cue points on one media entry (a row of cue_sets with its
// cue_points). The set owns its points as children, keeps them in its own
// order, checks them for consistency, and saves them with itself in one
// transaction. At most one set of an entry is its default.
class CueSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString mediaId READ mediaId WRITE setMediaId NOTIFY mediaIdChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isDefault READ isDefault WRITE setIsDefault NOTIFY isDefaultChanged)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY pointsChanged)

public:
    // What validationIssue() reports, the first problem found.
    enum Issue {
        NoIssue = 0,
        UnpairedLoop = 1,     // loop starts and ends differ in number
        CueOutBeforeCueIn = 2,
        OverlappingLoops = 3,
        LoopEndBeforeStart = 4,
    };

    explicit CueSet(QObject *parent = nullptr);
    CueSet(const QString &id, QObject *parent);

    QString id() const { return m_id; }
    QString mediaId() const { return m_mediaId; }
    QString name() const { return m_name; }
    bool isDefault() const { return m_isDefault; }
    int sortOrder() const { return m_sortOrder; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }
    int pointCount() const { return static_cast<int>(m_points.size()); }

    void setMediaId(const QString &value);
    void setName(const QString &value);
    void setIsDefault(bool value);
    void setSortOrder(int value);

    QList<CuePoint *> points() const { return m_points; }
    // Deletes the points held now (except any also given) and takes the given
    // ones in their order, renumbered.
    void setPoints(const QList<CuePoint *> &points);
    // Appends a point with the next sort order; the list is not re-sorted.
    // A null point or one already held is ignored.
    Q_INVOKABLE void addPoint(CuePoint *point);
    // The removed point is deleted once control returns to the event loop.
    void removePoint(CuePoint *point);
    Q_INVOKABLE void removePointAt(int index);
    Q_INVOKABLE CuePoint *pointAt(int index) const;
    Q_INVOKABLE int indexOfPoint(CuePoint *point) const;
    // By position; at one position a loop end comes before a loop start (two
    // loops that touch), otherwise the set's order is kept.
    Q_INVOKABLE QList<CuePoint *> sortedPoints() const;

    int validationIssue() const;
    Q_INVOKABLE bool isValid() const { return validationIssue() == NoIssue; }

    QJsonObject toJson() const;
    static CueSet *fromJson(const QJsonObject &json, QObject *parent = nullptr);

    bool save(MediaLibraryDatabase *database);
    bool remove(MediaLibraryDatabase *database);
    static CueSet *load(MediaLibraryDatabase *database, const QString &id, QObject *parent = nullptr);
    static QList<CueSet *> loadByMedia(MediaLibraryDatabase *database, const QString &mediaId,
                                       QObject *parent = nullptr);
    static CueSet *loadDefault(MediaLibraryDatabase *database, const QString &mediaId, QObject *parent = nullptr);

signals:
    void mediaIdChanged();
    void nameChanged();
    void isDefaultChanged();
    void sortOrderChanged();
    void updatedAtChanged();
    void pointsChanged();

private:
    void takePoint(CuePoint *point);
    void reorderPoints();
    bool writeRows(MediaLibraryDatabase *database);

    QString m_id;
    QString m_mediaId;
    QString m_name;
    bool m_isDefault = false;
    int m_sortOrder = 0;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QList<CuePoint *> m_points;
};
