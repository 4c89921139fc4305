#include "modules/hotbuttons/viewmodels/HotButtonFaceViewModel.h"

#include "modules/control/runtime/ActionCatalog.h"
#include "modules/core/playback/PlaybackClock.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/viewmodels/HotButtonTriggerModel.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

using Mode = engine::PlaybackClock::Mode;

int secondsUp(double seconds)
{
    return std::max(0, static_cast<int>(std::ceil(seconds)));
}

QColor parsedColor(const QString &text)
{
    return QColor::isValidColorName(text) ? QColor::fromString(text) : QColor();
}

} // namespace

HotButtonFaceViewModel::HotButtonFaceViewModel(int slotId, QObject *parent)
    : QObject(parent)
    , m_slotId(slotId)
{
    m_last = clocked();
    m_face = compute(m_last);
    applyClocked(m_last, true);
}

qint64 HotButtonFaceViewModel::monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

void HotButtonFaceViewModel::setTimeSource(TimeSource source)
{
    m_timeSource = std::move(source);
}

QString HotButtonFaceViewModel::deriveState(const StateInputs &in)
{
    if (in.empty)
        return QStringLiteral("empty");
    if (in.mediaMissing)
        return QStringLiteral("error");
    if (in.live)
        return QStringLiteral("live");
    if (in.canvasLost)
        return QStringLiteral("gaveup");
    if (in.paused)
        return QStringLiteral("paused");
    if (in.fading)
        return QStringLiteral("fading");
    if (in.looping)
        return QStringLiteral("loop");
    if (in.ending)
        return QStringLiteral("ending");
    if (in.playing)
        return QStringLiteral("playing");
    return QStringLiteral("idle");
}

int HotButtonFaceViewModel::labelBucketFor(int fontSize)
{
    if (fontSize <= 0)
        return 0;
    if (fontSize <= 13)
        return 1;
    if (fontSize <= 18)
        return 2;
    return 3;
}

int HotButtonFaceViewModel::fontSizeForBucket(int bucket)
{
    static constexpr int sizes[] = {0, 12, 16, 22};
    return bucket >= 0 && bucket < 4 ? sizes[bucket] : -1;
}

int HotButtonFaceViewModel::labelPxFor(int fontSize)
{
    return fontSizeForBucket(labelBucketFor(fontSize));
}

QColor HotButtonFaceViewModel::onColor(const QColor &fill)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double luminance =
        0.2126 * linear(fill.redF()) + 0.7152 * linear(fill.greenF()) + 0.0722 * linear(fill.blueF());
    return luminance > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

HotButtonFaceViewModel::Clocked HotButtonFaceViewModel::clocked() const
{
    Clocked r;
    HotButton *button = m_button.data();
    HotButtonData *data = button ? button->data() : nullptr;
    if (!button || !data || !data->isAssigned()) {
        r.inputs.empty = true;
        return r;
    }
    engine::PlaybackClock *clock = button->clock();
    const bool held = button->isActive() || button->isPaused();
    StateInputs &in = r.inputs;
    in.mediaMissing = button->mediaMissing();
    in.live = held && data->hasLiveStream();
    in.canvasLost = held && !button->lostCanvasName().isEmpty();
    in.paused = held && !button->isActive();
    in.fading = button->isFading();
    in.looping = held && clock->passCount() != 0;
    in.ending = held && clock->mode() == Mode::Countdown && clock->remaining() < 10.0;
    in.playing = button->isPlaying();

    if (in.live) {
        r.seconds = secondsUp(clock->position());
        r.countUp = true;
    } else if (held && clock->mode() == Mode::Countdown) {
        r.seconds = secondsUp(clock->remaining());
        r.timed = clock->passLength() > 0;
        if (r.timed) {
            r.progress = std::clamp(clock->remaining() / clock->passLength(), 0.0, 1.0);
            if (clock->isPlaying() && button->isActive())
                r.progressRate = -1.0 / clock->passLength();
        }
    } else if (held && clock->mode() == Mode::ElapsedOnly) {
        r.seconds = secondsUp(clock->position());
    } else if (button->plannedLengthSec() > 0) {
        r.seconds = static_cast<int>(std::ceil(button->plannedLengthSec()));
    }
    r.iteration = in.looping ? clock->iteration() : 0;
    return r;
}

HotButtonFaceViewModel::Face HotButtonFaceViewModel::compute(const Clocked &reading) const
{
    Face face;
    face.tileState = deriveState(reading.inputs);
    HotButton *button = m_button.data();
    HotButtonData *data = button ? button->data() : nullptr;
    if (!data)
        return face;
    face.label = data->desc();
    face.fill = parsedColor(data->color());
    face.ink = data->fontColor().isEmpty() ? QColor() : parsedColor(data->fontColor());
    face.labelPx = labelPxFor(data->fontSize());
    if (button->playCount() >= 1)
        face.countText = QStringLiteral("%1×").arg(button->playCount());
    face.video = data->hasVideoMedia();
    face.paused = reading.inputs.paused;
    face.timed = reading.timed;
    face.progressRate = reading.progressRate;

    const QString &state = face.tileState;
    if (state == QLatin1String("gaveup")) {
        face.chipText = tr("%1 taken").arg(button->lostCanvasName());
    } else if (state == QLatin1String("paused")) {
        face.chipText = tr("Paused");
    } else if (state == QLatin1String("fading")) {
        face.chipText = tr("Fading");
    } else if (state == QLatin1String("error")) {
        face.chipText = tr("Media missing");
        face.chipTone = QStringLiteral("danger");
    } else if (state == QLatin1String("live")) {
        face.chipText = tr("LIVE");
    } else if (state == QLatin1String("loop")) {
        face.chipText = QStringLiteral("↻ %1").arg(reading.iteration + 1);
    }
    applyTriggers(face);
    return face;
}

void HotButtonFaceViewModel::applyTriggers(Face &face) const
{
    HotButton *button = m_button.data();
    HotButtonData *data = button ? button->data() : nullptr;
    if (!data)
        return;
    QList<HotButtonTrigger> triggers = data->triggers();
    if (triggers.isEmpty())
        return;
    std::stable_sort(triggers.begin(), triggers.end(),
                     [](const HotButtonTrigger &a, const HotButtonTrigger &b) { return a.fireAt < b.fireAt; });
    const HotButtonTrigger &first = triggers.first();
    face.hasTriggers = true;
    face.triggersOnly = data->triggersOnly();
    face.triggerRunning = button->triggerRunning();
    face.actionText = ActionCatalog::displayName(first.actionId);
    if (!face.triggersOnly) {
        const QString more = triggers.size() >= 2 ? QStringLiteral("+%1").arg(triggers.size() - 1) : QString();
        const QString key = ActionCatalog::keyLabel(first.actionId);
        face.triggerBadge = !key.isEmpty() && !more.isEmpty() ? key + QLatin1Char(' ') + more : key + more;
    }
    if (face.tileState != QLatin1String("idle") || !m_triggerProblem)
        return;
    for (const HotButtonTrigger &trigger : std::as_const(triggers)) {
        const QString code = m_triggerProblem(trigger);
        if (code.isEmpty())
            continue;
        const std::optional<ActionCatalog::Target> target = ActionCatalog::targetOf(trigger.actionId, trigger.params);
        const QString text = HotButtonTriggerModel::problemText(code, target ? target->kind : QString());
        if (text.isEmpty())
            continue;
        if (code == QLatin1String("missing")) {
            if (face.chipTone != QLatin1String("danger")) {
                face.chipText = text;
                face.chipTone = QStringLiteral("danger");
            }
            return;
        }
        if (face.chipText.isEmpty()) {
            face.chipText = text;
            face.chipTone = QStringLiteral("warning");
        }
    }
}

void HotButtonFaceViewModel::refresh()
{
    if (!m_active)
        return;
    const Clocked reading = clocked();
    m_last = reading;
    const Face face = compute(reading);
    const bool same = face == m_face;
    m_face = face;
    if (!same)
        emit changed();
    applyClocked(reading, !same);
}

void HotButtonFaceViewModel::applyClocked(const Clocked &reading, bool force)
{
    if (reading.seconds != m_timeSeconds || reading.countUp != m_timeCountUp) {
        m_timeSeconds = reading.seconds;
        m_timeCountUp = reading.countUp;
        QString text;
        if (reading.seconds >= 0) {
            const int minutes = reading.seconds / 60;
            text = QStringLiteral("%1:%2")
                       .arg(minutes, reading.countUp ? 2 : 0, 10, QLatin1Char('0'))
                       .arg(reading.seconds % 60, 2, 10, QLatin1Char('0'));
        }
        if (text != m_timeText) {
            m_timeText = text;
            emit timeTextChanged();
        }
    }
    const qint64 now = m_timeSource ? m_timeSource() : monotonicMs();
    if (!force && reading.progressRate != 0) {
        const qint64 since = now - m_progressAtMs;
        const double predicted = std::clamp(m_progress + reading.progressRate * double(since) / 1000.0, 0.0, 1.0);
        if (std::abs(reading.progress - predicted) <= 0.01 && since < 1000)
            return;
    }
    m_progressAtMs = now;
    if (reading.progress != m_progress) {
        m_progress = reading.progress;
        emit progressChanged();
    }
}

void HotButtonFaceViewModel::onClockTick()
{
    if (!m_active)
        return;
    const Clocked reading = clocked();
    const bool sameShape = reading.inputs == m_last.inputs && reading.timed == m_last.timed
                           && reading.progressRate == m_last.progressRate && reading.iteration == m_last.iteration
                           && reading.countUp == m_last.countUp && (reading.seconds < 0) == (m_last.seconds < 0);
    if (!sameShape) {
        refresh();
        return;
    }
    m_last = reading;
    applyClocked(reading, false);
}

void HotButtonFaceViewModel::setHotButton(HotButton *button)
{
    if (button == m_button.data())
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_button = button;
    if (button) {
        for (auto signal : {&HotButton::playingChanged, &HotButton::busyChanged, &HotButton::playCountChanged,
                            &HotButton::plannedLengthSecChanged, &HotButton::fadingChanged,
                            &HotButton::lostCanvasNameChanged, &HotButton::mediaMissingChanged,
                            &HotButton::triggerRunningChanged})
            m_connections << connect(button, signal, this, &HotButtonFaceViewModel::refresh);
        if (HotButtonData *data = button->data()) {
            for (auto signal : {&HotButtonData::descChanged, &HotButtonData::colorChanged,
                                &HotButtonData::fontColorChanged, &HotButtonData::fontSizeChanged,
                                &HotButtonData::mediaItemsChanged, &HotButtonData::triggersChanged})
                m_connections << connect(data, signal, this, &HotButtonFaceViewModel::refresh);
        }
        m_connections << connect(button->clock(), &engine::PlaybackClock::changed, this,
                                 &HotButtonFaceViewModel::onClockTick);
        m_connections << connect(button, &HotButton::triggerFlash, this, &HotButtonFaceViewModel::triggerFlash);
        // The pointer is already null when this runs, so the face turns empty.
        m_connections << connect(button, &QObject::destroyed, this, &HotButtonFaceViewModel::refresh);
    }
    refresh();
}

void HotButtonFaceViewModel::setTriggerProblem(TriggerProblem problem)
{
    m_triggerProblem = std::move(problem);
    refresh();
}

void HotButtonFaceViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    refresh();
}

HotButton *HotButtonFaceViewModel::hotButton() const
{
    return m_button.data();
}
