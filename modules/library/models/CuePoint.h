#pragma once

#include "engine/bridge/CueMarker.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class MediaLibraryDatabase;

// One named position on a media entry (a row of cue_points): a cue in or
// out, a loop start or end, or a free marker. Normally saved only through
// its cue set.
class CuePoint : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString cueSetId READ cueSetId WRITE setCueSetId NOTIFY cueSetIdChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qint64 position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(QString type READ typeString WRITE setTypeFromString NOTIFY typeChanged)
    Q_PROPERTY(QString color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)

public:
    explicit CuePoint(QObject *parent = nullptr);
    CuePoint(const QString &id, QObject *parent);

    QString id() const { return m_id; }
    QString cueSetId() const { return m_cueSetId; }
    QString name() const { return m_name; }
    // Nanoseconds from the start of the media file.
    qint64 position() const { return m_position; }
    engine::CuePointType type() const { return static_cast<engine::CuePointType>(m_type); }
    QString color() const { return m_color; }
    int sortOrder() const { return m_sortOrder; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }

    // A value equal to the current one changes nothing; otherwise updatedAt
    // moves and the change signal follows.
    void setCueSetId(const QString &value);
    void setName(const QString &value);
    void setPosition(qint64 value);
    void setType(engine::CuePointType value);
    void setColor(const QString &value);
    void setSortOrder(int value);

    QString typeString() const;
    void setTypeFromString(const QString &text);
    // "cue_in", "cue_out", "loop_start", "loop_end"; everything else, an
    // unknown value included, is "marker". Reading is exact and case-sensitive.
    static QString typeToString(engine::CuePointType type);
    static engine::CuePointType typeFromString(const QString &text);

    Q_INVOKABLE double positionSeconds() const;
    // Truncates toward zero to whole nanoseconds; a NaN is ignored and values
    // beyond the 64-bit range stop at its ends.
    Q_INVOKABLE void setPositionSeconds(double seconds);

    QJsonObject toJson() const;
    static CuePoint *fromJson(const QJsonObject &json, QObject *parent = nullptr);

    bool save(MediaLibraryDatabase *database);
    bool remove(MediaLibraryDatabase *database);
    static CuePoint *load(MediaLibraryDatabase *database, const QString &id, QObject *parent = nullptr);
    // Ordered by sort order, then position.
    static QList<CuePoint *> loadByCueSet(MediaLibraryDatabase *database, const QString &cueSetId,
                                          QObject *parent = nullptr);

signals:
    void cueSetIdChanged();
    void nameChanged();
    void positionChanged();
    void typeChanged();
    void colorChanged();
    void sortOrderChanged();

private:
    QString m_id;
    QString m_cueSetId;
    QString m_name;
    qint64 m_position = 0;
    // Held as the plain number: a point may carry a value outside the enum,
    // which reads as a marker.
    qint32 m_type = static_cast<qint32>(engine::CuePointType::Marker);
    QString m_color;
    int m_sortOrder = 0;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};
