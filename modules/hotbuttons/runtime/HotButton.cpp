#include "modules/hotbuttons/runtime/HotButton.h"

#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/hotbuttons/models/HotButtonData.h"

#include <QSet>

HotButton::HotButton(HotButtonData *data, AudioSourceStatus *audio, unsigned int defaultFadeMs, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_audio(audio)
    , m_defaultFadeMs(defaultFadeMs)
{
    m_triggerRun.setSingleShot(true);
    if (m_data) {
        connect(m_data, &HotButtonData::busIdsChanged, this, &HotButton::onBusesChanged);
        connect(m_data, &HotButtonData::sourcesChanged, this, &HotButton::audioSourceChanged);
        connect(m_data, &HotButtonData::audioSourceIdChanged, this, &HotButton::audioSourceChanged);
    }
    if (m_audio)
        connect(m_audio, &AudioSourceStatus::stateChanged, this, &HotButton::updateBusy);
    connect(&m_triggerRun, &QTimer::timeout, this, &HotButton::triggerRunningChanged);
    onBusesChanged();
    emit audioSourceChanged();
}

HotButton::~HotButton()
{
    m_clock.clear();
    dropTimings();
}

bool HotButton::audioPlaying() const
{
    return m_audio && m_audio->isPlaying();
}

bool HotButton::audioPaused() const
{
    return m_audio && m_audio->isPaused();
}

bool HotButton::isBusy() const
{
    return m_active || m_paused || audioPlaying() || audioPaused();
}

bool HotButton::isPlaying() const
{
    return m_active || audioPlaying();
}

bool HotButton::isFading() const
{
    return !m_active && !m_paused && audioPlaying();
}

void HotButton::onBusesChanged()
{
    emit busConnectionsRequested(this, m_data ? m_data->busIds() : QStringList{});
}

void HotButton::updateBusy()
{
    const bool busy = isBusy();
    const bool playing = isPlaying();
    const bool fading = isFading();
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
    if (playing != m_playing) {
        m_playing = playing;
        emit playingChanged();
    }
    if (fading != m_fading) {
        m_fading = fading;
        emit fadingChanged();
    }
}

void HotButton::applyMirror(const QVariantMap &mirror)
{
    m_active = mirror.value(QStringLiteral("active")).toBool();
    m_paused = mirror.value(QStringLiteral("paused")).toBool();
    const int counter = mirror.value(QStringLiteral("counter")).toInt();
    if (counter != m_counter) {
        m_counter = counter;
        emit playCountChanged();
    }
    updateBusy();
}

void HotButton::trigger()
{
    if (!m_active && m_mediaMissing) {
        // The manager re-checks at once; a file put back since is found.
        emit mediaRevalidateRequested();
        if (m_mediaMissing)
            return;
    }
    emit requested(Trigger, -1);
}

void HotButton::triggerPause()
{
    if (m_active) {
        const bool fades = m_data && m_data->fadeOut();
        emit requested(Pause, fades ? static_cast<int>(m_defaultFadeMs) : 0);
        return;
    }
    if (m_paused)
        trigger();
}

void HotButton::fadeOut(bool pause, int fadeMs)
{
    const int fade = fadeMs < 0 ? static_cast<int>(m_defaultFadeMs) : fadeMs;
    emit requested(pause ? Pause : Stop, fade);
}

void HotButton::continueFromLoop()
{
    emit continueFromLoopRequested();
}

void HotButton::resetCounter()
{
    emit requested(ResetCounter, -1);
}

void HotButton::reset()
{
    if (!m_data)
        return;
    m_data->setSources({});
    m_data->setAudioSourceId(QString());
    m_data->setDesc(QString());
    emit requested(Stop, -1);
    m_data->save();
}

void HotButton::resetColor() const
{
    if (!m_data)
        return;
    m_data->setFontColor(QString());
    m_data->setColor(QString());
    m_data->save();
}

void HotButton::dropTimings()
{
    // A key given twice has one status in the list and another in the hash.
    QSet<engine::SourceTimingStatus *> statuses;
    for (const engine::PlaybackClock::Entry &entry : std::as_const(m_timingEntries))
        statuses.insert(entry.status);
    for (engine::SourceTimingStatus *status : std::as_const(m_timingsByKey))
        statuses.insert(status);
    m_timingEntries.clear();
    m_timingsByKey.clear();
    qDeleteAll(statuses);
}

void HotButton::beginRun()
{
    if (!m_lostCanvasName.isEmpty()) {
        m_lostCanvasName.clear();
        emit lostCanvasNameChanged();
    }
    m_clock.clear();
    dropTimings();
}

engine::SourceTimingStatus *HotButton::addTiming(const QString &key, engine::PlaybackClock::Role role, bool endsRun)
{
    auto *status = new engine::SourceTimingStatus(key, this);
    engine::PlaybackClock::Entry entry;
    entry.status = status;
    entry.role = role;
    entry.offsetNs = 0;
    entry.countsTowardEnd = role == engine::PlaybackClock::Role::LiveStream ? false : endsRun;
    m_timingEntries << entry;
    m_timingsByKey.insert(key, status);
    return status;
}

void HotButton::commitTimings()
{
    m_clock.setEntries(m_timingEntries);
}

void HotButton::setPlannedLengthSec(double seconds)
{
    if (qFuzzyCompare(seconds + 1.0, m_plannedLengthSec + 1.0))
        return;
    m_plannedLengthSec = seconds;
    emit plannedLengthSecChanged();
}

void HotButton::setLostCanvasName(const QString &name)
{
    if (name == m_lostCanvasName)
        return;
    m_lostCanvasName = name;
    emit lostCanvasNameChanged();
}

void HotButton::setMediaMissing(bool missing)
{
    if (missing == m_mediaMissing)
        return;
    m_mediaMissing = missing;
    emit mediaMissingChanged();
}

void HotButton::startTriggerRun(int ms)
{
    if (ms <= 0)
        return;
    const bool wasRunning = m_triggerRun.isActive();
    m_triggerRun.start(ms);
    if (!wasRunning)
        emit triggerRunningChanged();
}

void HotButton::endTriggerRun()
{
    if (!m_triggerRun.isActive())
        return;
    m_triggerRun.stop();
    emit triggerRunningChanged();
}
