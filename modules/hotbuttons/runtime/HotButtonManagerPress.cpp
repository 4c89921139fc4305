// The road of a press: triggers, the plan, the one post to the core, and the
// core's mirror coming back.
#include "modules/hotbuttons/runtime/HotButtonManager.h"

#include "engine/show/Show.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/control/runtime/ActionCatalog.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/core/playback/VideoTimingFeed.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/config/HotButtonLogging.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/SlotTime.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/loudness/LoudnessTrim.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaEntry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QUrl>

#include <memory>

QString fireAtLabel(HotButtonTrigger::FireAt fireAt)
{
    switch (fireAt) {
    case HotButtonTrigger::OnMediaEnd:
        return QCoreApplication::translate("HotButtonManager", "When media ends");
    case HotButtonTrigger::OnStop:
        return QCoreApplication::translate("HotButtonManager", "On stop");
    default:
        return QCoreApplication::translate("HotButtonManager", "On press");
    }
}

namespace {

bool isImage(const QString &mediaType)
{
    return mediaType == QLatin1String("image");
}

// A timed still plays for its duration; every other still is held.
std::optional<int> imageDurationOf(const HotButtonSource &source)
{
    if (source.imageMode == 0 && source.imageDurationMs && *source.imageDurationMs >= 1)
        return source.imageDurationMs;
    return std::nullopt;
}

} // namespace

void HotButtonManager::requestTrigger(int id, bool switchPage)
{
    QPointer<HotButton> button = m_buttons.value(id);
    if (!button)
        return;
    if (m_firing.contains(id)) {
        qCWarning(svlSlotsManager).nospace()
            << "Hot button " << id << " was pressed by one of its own triggers; that press is ignored";
        return;
    }
    HotButtonData *data = button->data();
    const bool wasActive = button->isActive();
    const bool paused = button->isPaused();
    if (data && data->triggersOnly() && !wasActive && !paused) {
        pressTriggersOnly(button);
        return;
    }
    if (!wasActive && !paused) {
        fireTriggers(id, HotButtonTrigger::OnPress);
        if (!button)
            return;
    }
    const HotButtonShowCore::Plan plan = planFor(button);
    postToCore(QStringLiteral("setPlan %1").arg(id), [id, plan, switchPage](HotButtonShowCore &c) {
        c.setPlan(id, plan);
        c.trigger(id, switchPage);
    });
    if (wasActive)
        fireTriggers(id, HotButtonTrigger::OnStop);
}

void HotButtonManager::pressTriggersOnly(HotButton *button)
{
    if (button->triggerRunning()) {
        button->endTriggerRun();
        return;
    }
    const int id = button->data()->hotButtonId();
    const QList<HotButtonTrigger> triggers = button->data()->triggersAt(HotButtonTrigger::OnPress);
    emit button->triggerFlash();
    QPointer<HotButton> held = button;
    fireTriggers(id, HotButtonTrigger::OnPress);
    const bool fadesAll = std::any_of(triggers.cbegin(), triggers.cend(), [](const HotButtonTrigger &trigger) {
        return trigger.actionId == QLatin1String("FadeOutAll");
    });
    if (fadesAll && held)
        held->startTriggerRun(static_cast<int>(m_config->fade()));
}

void HotButtonManager::fireTriggers(int id, HotButtonTrigger::FireAt fireAt)
{
    const HotButton *button = m_buttons.value(id);
    if (!button || !button->data())
        return;
    const QList<HotButtonTrigger> triggers = button->data()->triggersAt(fireAt);
    const bool outermost = !m_firing.contains(id);
    m_firing.insert(id);
    for (const HotButtonTrigger &trigger : triggers) {
        if (triggerProblem(trigger).isEmpty())
            emit actionRequested(trigger.actionId, trigger.params);
    }
    if (outermost)
        m_firing.remove(id);
}

QString HotButtonManager::triggerProblem(const HotButtonTrigger &trigger) const
{
    if (trigger.actionId.isEmpty() || !ActionCatalog::isValid(trigger.actionId))
        return QStringLiteral("noaction");
    const std::optional<ActionCatalog::Target> target = ActionCatalog::targetOf(trigger.actionId, trigger.params);
    if (!target)
        return {};
    if (!target->id.isEmpty()) {
        if (m_targetExistsResolver && !m_targetExistsResolver(target->kind, target->id))
            return QStringLiteral("missing");
        return {};
    }
    return target->needed ? QStringLiteral("notarget") : QString();
}

QString HotButtonManager::triggerTargetName(const HotButtonTrigger &trigger) const
{
    const std::optional<ActionCatalog::Target> target = ActionCatalog::targetOf(trigger.actionId, trigger.params);
    if (!target || target->id.isEmpty() || !m_targetNameResolver)
        return {};
    return m_targetNameResolver(target->kind, target->id);
}

void HotButtonManager::onButtonRequest(HotButton *button, HotButton::Request request, int fadeMs)
{
    if (!button || !button->data())
        return;
    const int id = button->data()->hotButtonId();
    switch (request) {
    case HotButton::Trigger:
        requestTrigger(id, false);
        break;
    case HotButton::Pause:
        postToCore(QStringLiteral("pauseFaded %1").arg(id),
                   [id, fadeMs](HotButtonShowCore &c) { c.pauseFaded(id, fadeMs); });
        break;
    case HotButton::Stop: {
        const std::optional<int> fade = fadeMs >= 0 ? std::optional<int>(fadeMs) : std::nullopt;
        postToCore(
            QStringLiteral("stopFaded %1 %2").arg(id).arg(fade ? QString::number(*fade) : QStringLiteral("none")),
            [id, fade](HotButtonShowCore &c) { c.stopFaded(id, fade, show::Timing{}); });
        break;
    }
    case HotButton::ResetCounter:
        postToCore(QStringLiteral("resetCounter %1").arg(id), [id](HotButtonShowCore &c) { c.resetCounter(id); });
        break;
    }
}

QString HotButtonManager::mediaTypeFor(const QString &mediaEntryId) const
{
    MediaLibraryManager *lib = library();
    if (!lib || mediaEntryId.isEmpty())
        return {};
    const std::unique_ptr<MediaEntry> entry(lib->getMediaEntry(mediaEntryId));
    return entry ? entry->mediaTypeString().toLower() : QString();
}

std::pair<int, qint64> HotButtonManager::playbackFor(const HotButtonSource &source, const QString &mediaType)
{
    if (isImage(mediaType)) {
        if (const std::optional<int> ms = imageDurationOf(source))
            return {1, static_cast<qint64>(*ms) * 1'000'000};
        return {-1, 0};
    }
    return {source.wholeClipLoop ? -1 : 1, 0};
}

bool HotButtonManager::sourceCanEnd(const HotButtonSource &source, const QString &mediaType)
{
    if (isImage(mediaType))
        return imageDurationOf(source).has_value();
    return !source.wholeClipLoop;
}

double HotButtonManager::plannedLengthSecFor(const QList<HotButtonSource> &sources, const HotButtonSource *designated,
                                             MediaLibraryManager *library)
{
    const auto lengthOf = [library](const HotButtonSource &source) -> double {
        const bool stream = source.kind == HotButtonSource::Stream;
        std::unique_ptr<MediaEntry> entry;
        if (library && !source.mediaEntryId.isEmpty())
            entry.reset(library->getMediaEntry(source.mediaEntryId));
        if (entry && isImage(entry->mediaTypeString().toLower())) {
            const std::optional<int> ms = imageDurationOf(source);
            return ms && !stream ? *ms / 1000.0 : 0.0;
        }
        if (stream || source.wholeClipLoop)
            return 0.0;
        return SlotTime::mediaEntryDurationSec(library, source.mediaEntryId);
    };
    if (designated)
        return lengthOf(*designated);
    double longest = 0.0;
    for (const HotButtonSource &source : sources) {
        if (source.kind == HotButtonSource::Video)
            longest = std::max(longest, lengthOf(source));
    }
    return longest;
}

std::optional<HotButtonClaimBuilder::Media> HotButtonManager::mediaFor(const HotButtonData *data,
                                                                       const HotButtonSource &source) const
{
    MediaLibraryManager *lib = library();
    HotButtonClaimBuilder::Media media;
    if (source.kind != HotButtonSource::Audio) {
        const QString path =
            lib && !source.mediaEntryId.isEmpty() ? lib->resolveMediaPath(source.mediaEntryId) : QString();
        if (path.isEmpty()) {
            qWarning() << "HotButtonManager: cannot resolve" << source.mediaEntryId << "for source" << source.id;
            return std::nullopt;
        }
        media.uri = QUrl::fromLocalFile(path).toString();
        const auto [repeat, stillNs] = playbackFor(source, mediaTypeFor(source.mediaEntryId));
        media.repeat = repeat;
        media.stillNs = stillNs;
    } else {
        const QString path = data ? data->filename() : QString();
        if (path.isEmpty())
            return std::nullopt;
        media.uri = QUrl::fromLocalFile(path).toString();
        media.repeat = source.wholeClipLoop ? -1 : 1;
        media.trimDb = loudnessTrimDbForEntry(lib, source.mediaEntryId, data->levelOffsetDb());
        const double seconds = SlotTime::mediaEntryDurationSec(lib, source.mediaEntryId);
        if (seconds > 0)
            media.lengthNs = static_cast<qint64>(seconds * 1e9);
    }
    media.cues = cueMarkersFor(source.cueSetId);
    return media;
}

QList<engine::CueMarker> HotButtonManager::cueMarkersFor(const QString &cueSetId) const
{
    MediaLibraryManager *lib = library();
    if (cueSetId.isEmpty() || !lib)
        return {};
    const std::unique_ptr<CueSet> set(lib->getCueSet(cueSetId));
    return cueMarkersFromSet(set.get());
}

HotButtonShowCore::Plan HotButtonManager::planFor(const HotButton *button) const
{
    HotButtonShowCore::Plan plan;
    const HotButtonData *data = button ? button->data() : nullptr;
    if (!data)
        return plan;
    const QString key =
        button->audio() ? button->audio()->identifier() : QStringLiteral("slot_%1").arg(data->hotButtonId());
    const HotButtonSource *designated = data->designatedAudioSource();
    const QList<HotButtonSource> sources = data->sources();

    plan.sourceId = key;
    plan.hasAudio = designated != nullptr;
    plan.fadeOthers = data->fadeOthers();
    plan.letFade = data->letFade();
    plan.fadeOut = data->fadeOut();
    plan.stopOnTakeover = data->stopOnTakeover();
    plan.busIds = data->busIds();
    if (m_overlayEffectResolver)
        plan.effect = m_overlayEffectResolver(data->overlayDirectives());

    for (const HotButtonSource &source : sources) {
        const QString claimId = key + QLatin1Char(':') + source.id;
        if (source.kind != HotButtonSource::Audio) {
            plan.hasVisual = true;
            plan.sectionAddressing.append({claimId, sectionAddressedCanvases(source.targets)});
        }
        if (source.kind == HotButtonSource::Stream) {
            plan.streamSources.insert(claimId, source.streamId);
            plan.streamSources.insert(claimId + QStringLiteral(":audio"), source.streamId);
        }
    }
    if (!m_show)
        return plan;

    plan.claims = HotButtonClaimBuilder::hotButtonClaims(
        data, key, static_cast<int>(m_config->fade()),
        [this](const QString &streamId) { return streamUsable(streamId); },
        [this, data](const HotButtonSource &source) { return mediaFor(data, source); }, m_canvasFilter, plan.effect);

    QStringList claimIds;
    for (const show::Claim &claim : std::as_const(plan.claims))
        claimIds << claim.id;
    if (designated && designated->kind == HotButtonSource::Audio &&
        !claimIds.contains(key + QStringLiteral(":audio"))) {
        // The run would read as playing while nothing sounds; say why.
        qCWarning(svlSlotsManager).nospace().noquote()
            << "Hot button " << data->hotButtonId() << " has no sound to play: "
            << (data->busIds().isEmpty() ? QStringLiteral("it has no audio bus")
                                         : QStringLiteral("its audio file does not resolve"));
    }

    QHash<QString, QString> mediaTypes;
    for (const HotButtonSource &source : sources) {
        if (!mediaTypes.contains(source.mediaEntryId))
            mediaTypes.insert(source.mediaEntryId, mediaTypeFor(source.mediaEntryId));
    }
    for (const RunTiming &timing : runTimingsFor(key, sources, designated, mediaTypes, claimIds))
        plan.timings << HotButtonShowCore::Timing{timing.sourceId, timing.endsRun,
                                                  timing.role == engine::PlaybackClock::Role::LiveStream};

    if (designated && !sourceCanEnd(*designated, mediaTypes.value(designated->mediaEntryId)))
        plan.endless.insert(key + QStringLiteral(":audio"));
    for (const HotButtonSource &source : sources) {
        if (!sourceCanEnd(source, mediaTypes.value(source.mediaEntryId)))
            plan.endless.insert(key + QLatin1Char(':') + source.id);
    }

    for (const show::Claim &claim : std::as_const(plan.claims)) {
        HotButtonShowCore::Air air;
        air.claimId = claim.id;
        if (claim.source.kind == show::SourceSpec::Media) {
            air.sourceKey = claim.id;
            air.canvasIds = claim.source.canvasIds;
            for (const HotButtonSource &source : sources) {
                if (key + QLatin1Char(':') + source.id == claim.id) {
                    air.mediaEntryId = source.mediaEntryId;
                    break;
                }
            }
        } else if (claim.source.kind == show::SourceSpec::Audio) {
            air.sourceKey = claim.source.id;
            air.mediaEntryId = designated ? designated->mediaEntryId : QString();
        }
        plan.airs.insert(claim.id, air);
    }
    return plan;
}

void HotButtonManager::hintAudio(HotButton *button)
{
    if (!m_show || !button || !button->data() || !button->audio())
        return;
    const HotButtonData *data = button->data();
    const int id = data->hotButtonId();
    const std::optional<show::SourceSpec> spec = HotButtonClaimBuilder::audioFileSpec(
        data, button->audio()->identifier(),
        [this, data](const HotButtonSource &source) { return mediaFor(data, source); });
    postToCore(QStringLiteral("hint %1 %2").arg(id).arg(spec ? spec->id : QStringLiteral("none")),
               [id, spec](HotButtonShowCore &c) { c.hint(id, spec); });
}

void HotButtonManager::onCoreState(int id, const QVariantMap &mirror)
{
    const QStringList claims = mirror.value(QStringLiteral("claims")).toStringList();
    const bool changed = claims != m_mirroredClaims.value(id);
    if (claims.isEmpty())
        m_mirroredClaims.remove(id);
    else
        m_mirroredClaims.insert(id, claims);

    if (HotButton *button = m_buttons.value(id)) {
        const QString effect = mirror.value(QStringLiteral("effect")).toString();
        if (effect == QLatin1String("start")) {
            button->beginRun();
            m_slotVideoFeeds.remove(id);
            if (!claims.isEmpty())
                bindRunTimings(button, claims);
        } else if (effect == QLatin1String("stop") || effect == QLatin1String("inactive")) {
            button->beginRun();
        } else if (effect == QLatin1String("pause")) {
            setVideoFeedsPaused(id, true);
        } else if (effect == QLatin1String("resume")) {
            setVideoFeedsPaused(id, false);
        }
        button->applyMirror(mirror);
    }
    if (changed)
        emit activeHotButtonsChanged();
}

void HotButtonManager::onCoreVideoGivenUp(int id, const QString &engineId, bool takenOver)
{
    HotButton *button = m_buttons.value(id);
    if (takenOver && button && button->data()) {
        for (const HotButtonSource &source : button->data()->sources()) {
            if (QStringLiteral("slot_%1:").arg(id) + source.id != engineId)
                continue;
            if (!source.targets.isEmpty()) {
                const QStringList canvases = HotButtonClaimBuilder::canvasesFor(source.targets);
                QString name = canvases.isEmpty() ? QString() : canvases.first();
                if (m_canvasNameResolver)
                    name = m_canvasNameResolver(name);
                button->setLostCanvasName(name);
            }
            break;
        }
    }
    const QPointer<engine::VideoTimingFeed> feed = m_slotVideoFeeds.value(id).value(engineId);
    if (feed) {
        feed->onEnded(engineId);
    } else if (button) {
        if (engine::SourceTimingStatus *status = button->timingFor(engineId)) {
            engine::SourceTiming timing = status->timing();
            timing.state = engine::SourceTiming::Ended;
            status->update(timing);
        }
    }
}
