#include "modules/hotbuttons/runtime/HotButtonClaimBuilder.h"

#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/OutputKeys.h"

namespace HotButtonClaimBuilder {

namespace {

constexpr int kPriority = 30;

QStringList busesOf(const HotButtonData *data)
{
    QStringList buses;
    for (const QString &bus : data->busIds()) {
        if (!bus.isEmpty())
            buses << bus;
    }
    return buses;
}

QList<ctl::OutputId> busOutputs(const QStringList &buses)
{
    QList<ctl::OutputId> outputs;
    for (const QString &bus : buses)
        outputs << ctl::OutputId{ctl::OutputId::Bus, bus.toStdString()};
    return outputs;
}

QList<ctl::OutputId> pictureOutputs(const QStringList &targets, const CanvasAllowed *canvasAllowed)
{
    QList<ctl::OutputId> outputs;
    for (const QString &key : targets) {
        const ctl::OutputId output = hotbuttons::outputIdFromKey(key);
        if (output.kind == ctl::OutputId::Bus)
            continue;
        const QString canvas = QString::fromStdString(output.canvasId());
        if (canvas.isEmpty())
            continue;
        if (canvasAllowed && *canvasAllowed && !(*canvasAllowed)(canvas))
            continue;
        outputs << output;
    }
    return outputs;
}

std::optional<Media> mediaOf(const MediaLookup &media, const HotButtonSource &source)
{
    if (!media)
        return Media{};
    return media(source);
}

show::Claim baseClaim(const QString &id, const QString &prefix, const ctl::ReactionPolicy &reaction)
{
    show::Claim claim;
    claim.id = id;
    claim.owner = prefix;
    claim.priority = kPriority;
    claim.reaction = reaction;
    claim.timing = show::Timing{true, 0};
    return claim;
}

} // namespace

QStringList canvasesFor(const QStringList &targets)
{
    QStringList canvases;
    for (const QString &key : targets) {
        const QString canvas = hotbuttons::canvasIdOfKey(key);
        if (!canvas.isEmpty() && !canvases.contains(canvas))
            canvases << canvas;
    }
    return canvases;
}

QString streamAudioClaimId(const QString &prefix, const QString &sourceId)
{
    return prefix + QLatin1Char(':') + sourceId + QStringLiteral(":audio");
}

std::optional<show::SourceSpec> audioFileSpec(const HotButtonData *data, const QString &sourceId,
                                              const MediaLookup &media)
{
    if (!data)
        return std::nullopt;
    const HotButtonSource *designated = data->designatedAudioSource();
    const QStringList buses = busesOf(data);
    if (!designated || designated->kind != HotButtonSource::Audio || buses.isEmpty())
        return std::nullopt;
    const std::optional<Media> found = mediaOf(media, *designated);
    if (!found)
        return std::nullopt;
    show::SourceSpec spec;
    spec.id = sourceId;
    spec.kind = show::SourceSpec::Audio;
    spec.location = found->uri;
    spec.cues = found->cues;
    spec.playback.loopCount = found->repeat;
    spec.playback.stillNs = found->stillNs;
    spec.gainDb = found->trimDb;
    spec.knownDurationNs = found->lengthNs;
    spec.audioBusIds = buses;
    spec.tempoPercent = designated->tempoPercent;
    return spec;
}

QList<show::Claim> hotButtonClaims(const HotButtonData *data, const QString &prefix, int fadeMs,
                                   const StreamUsable &streamUsable, const MediaLookup &media,
                                   const CanvasAllowed &canvasAllowed, const OverlayEffect &effect)
{
    QList<show::Claim> claims;
    if (!data)
        return claims;
    const HotButtonSource *designated = data->designatedAudioSource();
    const QStringList buses = busesOf(data);
    const ctl::ReactionPolicy reaction = data->reactionPolicy();
    ctl::ReactionPolicy audioReaction = reaction;
    audioReaction.cutOut = data->fadeOut() ? 0 : 1;
    audioReaction.fadeOutMs = fadeMs;
    const QList<HotButtonSource> sources = data->sources();
    const auto isDesignated = [designated](const HotButtonSource &source) {
        return designated && designated->id == source.id && designated->kind == source.kind;
    };

    for (const HotButtonSource &source : sources) {
        if (source.kind != HotButtonSource::Video || source.targets.isEmpty())
            continue;
        const std::optional<Media> found = mediaOf(media, source);
        if (!found)
            continue;
        QList<ctl::OutputId> outputs = pictureOutputs(source.targets, &canvasAllowed);
        if (outputs.isEmpty())
            continue;
        show::Claim claim = baseClaim(prefix + QLatin1Char(':') + source.id, prefix, reaction);
        show::SourceSpec &spec = claim.source;
        spec.id = claim.id;
        spec.kind = show::SourceSpec::Media;
        spec.location = found->uri;
        for (const QString &canvas : canvasesFor(source.targets)) {
            if (!canvasAllowed || canvasAllowed(canvas))
                spec.canvasIds << canvas;
        }
        spec.fit = source.fit;
        spec.playback.loopCount = found->repeat;
        spec.playback.stillNs = found->stillNs;
        spec.cues = found->cues;
        if (isDesignated(source)) {
            spec.audioBusIds = buses;
            outputs << busOutputs(buses);
        }
        claim.outputs = outputs;
        claim.layers = effect.layers;
        claims << claim;
    }

    for (const HotButtonSource &source : sources) {
        if (source.kind != HotButtonSource::Stream || source.targets.isEmpty() || source.streamId.isEmpty())
            continue;
        if (!streamUsable || !streamUsable(source.streamId))
            continue;
        const QList<ctl::OutputId> outputs = pictureOutputs(source.targets, nullptr);
        if (outputs.isEmpty())
            continue;
        const QString input = QStringLiteral("stream:") + source.streamId;
        show::Claim claim = baseClaim(prefix + QLatin1Char(':') + source.id, prefix, reaction);
        claim.outputs = outputs;
        claim.source.id = claim.id;
        claim.source.kind = show::SourceSpec::LiveInput;
        claim.source.location = input;
        claim.source.canvasIds = canvasesFor(source.targets);
        claim.layers = effect.layers;
        claims << claim;
        if (isDesignated(source) && !buses.isEmpty()) {
            show::Claim audio = baseClaim(streamAudioClaimId(prefix, source.id), prefix, audioReaction);
            audio.outputs = busOutputs(buses);
            audio.source.id = audio.id;
            audio.source.kind = show::SourceSpec::LiveInput;
            audio.source.location = input;
            audio.source.audioBusIds = buses;
            claims << audio;
        }
    }

    if (const std::optional<show::SourceSpec> spec = audioFileSpec(data, prefix, media)) {
        show::Claim claim = baseClaim(prefix + QStringLiteral(":audio"), prefix, audioReaction);
        claim.outputs = busOutputs(buses);
        claim.source = *spec;
        claims << claim;
    }
    return claims;
}

} // namespace HotButtonClaimBuilder
