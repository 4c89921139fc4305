#pragma once

#include "modules/hotbuttons/models/HotButtonTrigger.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

#include <functional>

class HotButton;

// What one slot's tile shows, read from its live button: state, label and
// colours, time, progress with its rate, count, chip and trigger marks. The
// tile has no timer; it binds to these and animates the progress itself, so
// the face publishes as little as it can.
class HotButtonFaceViewModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int slotId READ slotId CONSTANT)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(bool hasInk READ hasInk NOTIFY changed)
    Q_PROPERTY(int labelPx READ labelPx NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeTextChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString tileState READ tileState NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double progressRate READ progressRate NOTIFY changed)
    Q_PROPERTY(bool timed READ timed NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(QString chipText READ chipText NOTIFY changed)
    Q_PROPERTY(bool video READ video NOTIFY changed)
    Q_PROPERTY(QString chipTone READ chipTone NOTIFY changed)
    Q_PROPERTY(bool hasTriggers READ hasTriggers NOTIFY changed)
    Q_PROPERTY(bool triggersOnly READ triggersOnly NOTIFY changed)
    Q_PROPERTY(QString triggerBadge READ triggerBadge NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    Q_PROPERTY(bool triggerRunning READ triggerRunning NOTIFY changed)

public:
    // The facts that decide the state word, in priority order.
    struct StateInputs
    {
        bool empty = false;
        bool mediaMissing = false;
        bool live = false;
        bool canvasLost = false;
        bool paused = false;
        bool fading = false;
        bool looping = false;
        bool ending = false;
        bool playing = false;
        bool operator==(const StateInputs &) const = default;
    };

    // One reading of the button and its clock.
    struct Clocked
    {
        StateInputs inputs;
        int seconds = -1;
        bool countUp = false;
        bool timed = false;
        double progress = 0;
        double progressRate = 0;
        int iteration = 0;
    };

    struct Face
    {
        QString label;
        QColor fill;
        QColor ink;
        int labelPx = 0;
        QString countText;
        QString tileState = QStringLiteral("empty");
        double progressRate = 0;
        bool timed = false;
        bool paused = false;
        QString chipText;
        bool video = false;
        QString chipTone;
        bool hasTriggers = false;
        bool triggersOnly = false;
        QString triggerBadge;
        QString actionText;
        bool triggerRunning = false;
        bool operator==(const Face &) const = default;
    };

    using TriggerProblem = std::function<QString(const HotButtonTrigger &)>;
    using TimeSource = std::function<qint64()>;

    explicit HotButtonFaceViewModel(int slotId, QObject *parent = nullptr);

    int slotId() const { return m_slotId; }
    QString label() const { return m_face.label; }
    QColor fill() const { return m_face.fill; }
    QColor ink() const { return m_face.ink; }
    bool hasInk() const { return m_face.ink.isValid(); }
    int labelPx() const { return m_face.labelPx; }
    QString timeText() const { return m_timeText; }
    QString countText() const { return m_face.countText; }
    QString tileState() const { return m_face.tileState; }
    double progress() const { return m_progress; }
    double progressRate() const { return m_face.progressRate; }
    bool timed() const { return m_face.timed; }
    bool paused() const { return m_face.paused; }
    QString chipText() const { return m_face.chipText; }
    bool video() const { return m_face.video; }
    QString chipTone() const { return m_face.chipTone; }
    bool hasTriggers() const { return m_face.hasTriggers; }
    bool triggersOnly() const { return m_face.triggersOnly; }
    QString triggerBadge() const { return m_face.triggerBadge; }
    QString actionText() const { return m_face.actionText; }
    bool triggerRunning() const { return m_face.triggerRunning; }

    HotButton *hotButton() const;
    void setHotButton(HotButton *button);
    void setTriggerProblem(TriggerProblem problem);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void refresh();
    void setTimeSource(TimeSource source);

    static QString deriveState(const StateInputs &inputs);
    static int labelBucketFor(int fontSize);
    static int fontSizeForBucket(int bucket);
    static int labelPxFor(int fontSize);
    static QColor onColor(const QColor &fill);
    // Milliseconds on one monotonic timer for the whole process, started on
    // first use. The faces and the tiles' progress animation share it, so a
    // wall clock set back cannot run a dial backwards.
    static qint64 monotonicMs();

signals:
    void changed();
    void timeTextChanged();
    void progressChanged();
    void triggerFlash();

private:
    Clocked clocked() const;
    Face compute(const Clocked &reading) const;
    void applyClocked(const Clocked &reading, bool force);
    void onClockTick();
    void applyTriggers(Face &face) const;

    const int m_slotId;
    QPointer<HotButton> m_button;
    QList<QMetaObject::Connection> m_connections;
    TriggerProblem m_triggerProblem;
    Face m_face;
    Clocked m_last;
    QString m_timeText;
    int m_timeSeconds = -1;
    bool m_timeCountUp = false;
    double m_progress = 0;
    qint64 m_progressAtMs = 0;
    TimeSource m_timeSource;
    bool m_active = true;
};
