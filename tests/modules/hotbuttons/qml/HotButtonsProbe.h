#pragma once

#include "modules/hotbuttons/runtime/HotButton.h"

#include <QAnimationDriver>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <memory>

class QQuickItem;

namespace hotbuttons_ui_test {

// A runtime button whose gestures are written down instead of sent to a
// show, and whose busy and fading states the test sets.
class RecordingHotButton : public HotButton
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ fakeBusy WRITE setFakeBusy NOTIFY fakeBusyChanged)
    Q_PROPERTY(bool fading READ fakeFading WRITE setFakeFading NOTIFY fakeFadingChanged)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    RecordingHotButton(HotButtonData *data, QObject *parent);

    Q_INVOKABLE void trigger();
    Q_INVOKABLE void triggerPause();

    bool fakeBusy() const { return m_busy; }
    void setFakeBusy(bool busy);
    bool fakeFading() const { return m_fading; }
    void setFakeFading(bool fading);
    QStringList calls() const { return m_calls; }

signals:
    void fakeBusyChanged();
    void fakeFadingChanged();
    void callsChanged();

private:
    QStringList m_calls;
    bool m_busy = false;
    bool m_fading = false;
};

// An animation clock that moves only when the test says so.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    qint64 elapsed() const override { return m_ms; }
    void step(qint64 ms)
    {
        m_ms += ms;
        advance();
    }

private:
    qint64 m_ms = 0;
};

class Services;

// What the suite needs beyond Quick Test: recording buttons, wheel events
// with the natural-scrolling flag, file drags, a stepped animation clock and
// the hot-button services over a first-start data folder.
class HotButtonsProbe : public QObject
{
    Q_OBJECT

public:
    explicit HotButtonsProbe(QObject *parent = nullptr);
    ~HotButtonsProbe() override;

    Q_INVOKABLE QObject *recordingButton(int slotId);

    // Sends a wheel event at (x, y) of item with the vertical delta, as a
    // system with natural scrolling reports it when inverted is true.
    Q_INVOKABLE void wheel(QQuickItem *item, qreal x, qreal y, int deltaY, bool inverted);
    // A drag of local files entering, moving over or leaving item, or dropped.
    Q_INVOKABLE bool dragEnter(QQuickItem *item, qreal x, qreal y, const QStringList &paths);
    Q_INVOKABLE void dragLeave(QQuickItem *item);
    Q_INVOKABLE bool drop(QQuickItem *item, qreal x, qreal y, const QStringList &paths);
    // A key press, auto-repeated or not, at the window's focus item.
    Q_INVOKABLE void keyPress(QQuickItem *item, int key, int modifiers, bool autoRepeat);

    Q_INVOKABLE void installClock();
    Q_INVOKABLE void stepClock(int ms);
    Q_INVOKABLE void uninstallClock();
    // Whether the stepped clock drives animations yet: the animation system
    // starts it two event-loop turns after an animation's start call.
    Q_INVOKABLE bool clockRunning() const;

    // A fresh first-start data folder with the grid's services published as
    // the application's singletons; closeServices takes them down again.
    Q_INVOKABLE void openServices();
    Q_INVOKABLE void closeServices();
    Q_INVOKABLE void setGrid(int columns, int rows, int pages);
    Q_INVOKABLE QStringList importTones(int count);
    // The profile setting as the data folder's settings.ini holds it.
    Q_INVOKABLE QVariant storedSetting(const QString &key) const;
    Q_INVOKABLE QObject *runtimeButton(int slotId) const;
    // Gives the slot a tone of its own; its id in the library.
    Q_INVOKABLE QString fillSlot(int slotId);
    // The slot's run as the show reports it: active, with a countdown of
    // remainingSec left of lengthSec.
    Q_INVOKABLE void playCountdown(int slotId, double remainingSec, double lengthSec);

private:
    std::unique_ptr<SteppedAnimationDriver> m_clock;
    std::unique_ptr<Services> m_services;
};

} // namespace hotbuttons_ui_test
