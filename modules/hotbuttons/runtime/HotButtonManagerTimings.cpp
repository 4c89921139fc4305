// Remaining time: which sources of a run are timed, the feeds that time
// them, the show's pass spans and ends relayed to them, and the whole
// seconds sent to external control.
#include "modules/hotbuttons/runtime/HotButtonManager.h"

#include "engine/show/Show.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/playback/AudioTimingFeed.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/core/playback/VideoTimingFeed.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"

using Role = engine::PlaybackClock::Role;
using Kind = engine::SourceTiming::Kind;

QList<HotButtonManager::RunTiming> HotButtonManager::runTimingsFor(const QString &prefix,
                                                                   const QList<HotButtonSource> &sources,
                                                                   const HotButtonSource *designated,
                                                                   const QHash<QString, QString> &mediaTypes,
                                                                   const QStringList &claimIds)
{
    QList<RunTiming> timings;
    for (const HotButtonSource &source : sources) {
        const QString claimId = prefix + QLatin1Char(':') + source.id;
        const bool isDesignated = designated && designated->id == source.id;
        const QString mediaType = mediaTypes.value(source.mediaEntryId);
        switch (source.kind) {
        case HotButtonSource::Audio:
            if (isDesignated)
                timings << RunTiming{prefix, Role::Designated, Kind::MediaClip, !source.wholeClipLoop, false};
            break;
        case HotButtonSource::Video:
            if (claimIds.contains(claimId))
                timings << RunTiming{claimId, isDesignated ? Role::Designated : Role::Other,
                                     mediaType == QLatin1String("image") ? Kind::StillImage : Kind::MediaClip,
                                     sourceCanEnd(source, mediaType), true};
            break;
        case HotButtonSource::Stream:
            if (claimIds.contains(claimId))
                timings << RunTiming{QStringLiteral("stream:") + source.streamId, Role::LiveStream, Kind::LiveStream,
                                     false, true};
            break;
        default:
            break;
        }
    }
    return timings;
}

void HotButtonManager::bindRunTimings(HotButton *button, const QStringList &claimIds)
{
    for (auto it = m_videoFeeds.begin(); it != m_videoFeeds.end();)
        it = it.value() ? std::next(it) : m_videoFeeds.erase(it);

    HotButtonData *data = button->data();
    AudioSourceStatus *audio = button->audio();
    if (!data || !audio)
        return;
    QHash<QString, QString> mediaTypes;
    const QList<HotButtonSource> sources = data->sources();
    for (const HotButtonSource &source : sources) {
        if (!mediaTypes.contains(source.mediaEntryId))
            mediaTypes.insert(source.mediaEntryId, mediaTypeFor(source.mediaEntryId));
    }
    const int slot = data->hotButtonId();
    button->beginRun();
    m_slotVideoFeeds.remove(slot);

    for (const RunTiming &timing :
         runTimingsFor(audio->identifier(), sources, data->designatedAudioSource(), mediaTypes, claimIds)) {
        engine::SourceTimingStatus *status = button->addTiming(timing.sourceId, timing.role, timing.endsRun);
        if (timing.videoFed) {
            auto *feed = new engine::VideoTimingFeed(m_passSpanLookup, status, timing.kind, status);
            m_slotVideoFeeds[slot].insert(timing.sourceId, feed);
            m_videoFeeds.insert(timing.sourceId, feed);
            if (timing.role != Role::LiveStream)
                watchVideoTiming(button, status, timing.role == Role::Designated);
            continue;
        }
        // The pass span is read at every refresh: the show reports it once
        // the engine plays, after the run was bound.
        const QString key = audio->identifier();
        engine::AudioReadout readout;
        readout.position = [audio] { return audio->position(); };
        readout.isPlaying = [audio] { return audio->isPlaying(); };
        readout.isPaused = [audio] { return audio->isPaused(); };
        readout.iteration = [audio] { return static_cast<qint32>(audio->loopIteration()); };
        readout.passSpan = [this, key]() -> std::optional<engine::PassSpan> {
            const auto it = m_passSpans.constFind(key);
            return it == m_passSpans.cend() ? std::nullopt : std::optional<engine::PassSpan>(*it);
        };
        auto *feed = new engine::AudioTimingFeed(std::move(readout), status, status);
        connect(audio, &AudioSourceStatus::positionChanged, feed, &engine::AudioTimingFeed::refresh);
        connect(audio, &AudioSourceStatus::stateChanged, feed, &engine::AudioTimingFeed::refresh);
        connect(audio, &AudioSourceStatus::loopIterationChanged, feed, &engine::AudioTimingFeed::refresh);
        connect(audio, &AudioSourceStatus::currentSectionChanged, feed, &engine::AudioTimingFeed::refresh);
        connect(audio, &AudioSourceStatus::stopped, feed, &engine::AudioTimingFeed::markEnded);
        feed->refresh();
    }
    button->commitTimings();
}

void HotButtonManager::watchVideoTiming(HotButton *button, engine::SourceTimingStatus *status, bool primary)
{
    if (!primary || !button->data())
        return;
    const int slot = button->data()->hotButtonId();
    connect(status, &engine::SourceTimingStatus::timingChanged, this, [this, slot, status] {
        if (status->timing().state != engine::SourceTiming::Playing || m_videoStartedSlots.contains(slot))
            return;
        m_videoStartedSlots.insert(slot);
        emit hotButtonStarted();
        emit hotButtonAudioStarted(slot);
    });
    const auto stopped = [this, slot] {
        if (m_videoStartedSlots.remove(slot))
            emit hotButtonAudioStopped(slot);
    };
    connect(status, &engine::SourceTimingStatus::ended, this, stopped);
    connect(status, &QObject::destroyed, this, stopped);
}

void HotButtonManager::setVideoFeedsPaused(int id, bool paused)
{
    const auto table = m_slotVideoFeeds.constFind(id);
    if (table == m_slotVideoFeeds.cend())
        return;
    for (const QPointer<engine::VideoTimingFeed> &feed : *table) {
        if (feed)
            feed->setPaused(paused);
    }
}

void HotButtonManager::onVideoPresentedPosition(const QString &sourceId, qint64 mediaPtsNs)
{
    for (const QPointer<engine::VideoTimingFeed> &feed : m_videoFeeds.values(sourceId)) {
        if (feed)
            feed->onPresentedPosition(sourceId, mediaPtsNs);
    }
}

void HotButtonManager::connectSpanRelay()
{
    if (!m_show)
        return;
    connect(m_show.data(), &show::Show::sourcePassSpan, this,
            [this](const QString &sourceId, const engine::PassSpan &span) { m_passSpans.insert(sourceId, span); });
    m_passSpanLookup = [this](const QString &sourceId) -> std::optional<engine::PassSpan> {
        const auto it = m_passSpans.constFind(sourceId);
        return it == m_passSpans.cend() ? std::nullopt : std::optional<engine::PassSpan>(*it);
    };
    if (m_core)
        connect(m_core.data(), &HotButtonShowCore::sourceRetired, this,
                [this](const QString &sourceId) { m_passSpans.remove(sourceId); });
    connect(m_show.data(), &show::Show::sourcePictureEnding, this, [this](const QString &sourceId, qint64 endsAtNs) {
        for (const QPointer<engine::VideoTimingFeed> &feed : m_videoFeeds.values(sourceId)) {
            if (feed)
                feed->onEnding(sourceId, endsAtNs);
        }
    });
    connect(m_show.data(), &show::Show::sourcePlaybackEnded, this, [this](const QString &sourceId) {
        for (const QPointer<engine::VideoTimingFeed> &feed : m_videoFeeds.values(sourceId)) {
            if (feed)
                feed->onEnded(sourceId);
        }
    });
}

void HotButtonManager::onClockChanged(HotButton *button)
{
    if (!button->data())
        return;
    const int slot = button->data()->hotButtonId();
    engine::PlaybackClock *clock = button->clock();
    const int seconds = clock->isPaused() ? -1 : clock->wholeSecondsRemaining();
    const auto last = m_lastRemaining.constFind(slot);
    if (last == m_lastRemaining.cend() ? seconds == -1 : *last == seconds)
        return;
    if (seconds < 0)
        m_lastRemaining.remove(slot);
    else
        m_lastRemaining.insert(slot, seconds);
    emit hotButtonRemainingChanged(slot, seconds);
    emit activeHotButtonsChanged();
}

void HotButtonManager::wirePlannedLength(HotButton *button)
{
    HotButtonData *data = button->data();
    if (!data)
        return;
    connect(data, &HotButtonData::sourcesChanged, button, [this, button] { updatePlannedLength(button); });
    connect(data, &HotButtonData::audioSourceIdChanged, button, [this, button] { updatePlannedLength(button); });
    updatePlannedLength(button);
}

void HotButtonManager::updatePlannedLength(HotButton *button)
{
    const HotButtonData *data = button->data();
    if (!data)
        return;
    button->setPlannedLengthSec(plannedLengthSecFor(data->sources(), data->designatedAudioSource(), library()));
}
