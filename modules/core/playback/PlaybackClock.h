#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace engine {

class SourceTimingStatus;

// One clock for a playing item made of several sources: how far it is, how
// long the current pass is, how much is left, which loop pass it is in and
// whether it plays. The designated source leads; otherwise the source with
// the most time left; a live stream alone only counts up. A twin clock
// without entries can show another thread's clock from its display() map.
//
// Owner's thread only; the statuses are not owned and must outlive their
// entries.
class PlaybackClock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(double passLength READ passLength NOTIFY changed)
    Q_PROPERTY(double remaining READ remaining NOTIFY changed)
    Q_PROPERTY(int iteration READ iteration NOTIFY changed)
    Q_PROPERTY(int passCount READ passCount NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)

public:
    enum class Mode { Idle = 0, Countdown = 1, ElapsedOnly = 2 };
    Q_ENUM(Mode)

    enum class Role : qint32 {
        Designated = 0,
        Other = 1,
        LiveStream = 2,
    };

    struct Entry
    {
        SourceTimingStatus *status = nullptr;
        Role role = Role::Designated;
        qint64 offsetNs = 0; // added to the source's remaining time when compared
        bool countsTowardEnd = true; // the item's end waits for this source
    };

    explicit PlaybackClock(QObject *parent = nullptr);

    void setEntries(const QList<Entry> &entries);
    void clear();
    void replaceEntry(const SourceTimingStatus *status, const Entry &entry);
    void watch(SourceTimingStatus *status);
    void recompute();

    Mode mode() const { return m_mode; }
    double position() const { return m_position; }
    double passLength() const { return m_passLength; }
    double remaining() const;
    int wholeSecondsRemaining() const;
    int iteration() const { return m_iteration; }
    int passCount() const { return m_passCount; }
    bool isPlaying() const { return m_isPlaying; }
    bool isPaused() const { return m_isPaused; }
    const QString &source() const { return m_source; }
    const QList<Entry> &entries() const { return m_entries; }

    QVariantMap display() const;
    void showDisplay(const QVariantMap &map);

signals:
    void changed();
    void ended();
    void endingAt(qint64 atNs);
    void passWrapped();

private:
    QMetaObject::Connection connectStatus(SourceTimingStatus *status);
    void checkEnding();
    void checkEnd();

    QList<Entry> m_entries;
    QList<QMetaObject::Connection> m_entryConnections; // one per entry
    QList<QMetaObject::Connection> m_watchConnections;
    Mode m_mode = Mode::Idle;
    double m_position = 0;
    double m_passLength = 0;
    int m_iteration = 0;
    int m_passCount = 0;
    bool m_isPlaying = false;
    bool m_isPaused = false;
    QString m_source;
    bool m_endingAnnounced = false;
    bool m_endAnnounced = false;
};

} // namespace engine
