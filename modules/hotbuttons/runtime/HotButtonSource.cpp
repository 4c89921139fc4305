#include "modules/hotbuttons/runtime/HotButtonSource.h"

#include "modules/hotbuttons/runtime/OutputKeys.h"

#include <algorithm>

namespace {

QString kindName(int kind)
{
    switch (kind) {
    case HotButtonSource::Audio:
        return QStringLiteral("audio");
    case HotButtonSource::Stream:
        return QStringLiteral("stream");
    default:
        return QStringLiteral("video");
    }
}

std::optional<int> kindFromName(const QJsonValue &value)
{
    const QString name = value.toString();
    if (name == QLatin1String("audio"))
        return HotButtonSource::Audio;
    if (name == QLatin1String("video"))
        return HotButtonSource::Video;
    if (name == QLatin1String("stream"))
        return HotButtonSource::Stream;
    return std::nullopt;
}

QStringList targetsFrom(const QJsonArray &array)
{
    QStringList targets;
    for (const QJsonValue &value : array) {
        const QString text = value.toString();
        if (text.isEmpty())
            continue;
        // Older buttons named whole canvases by their bare id.
        targets << (text.contains(QLatin1Char(':')) ? text : QStringLiteral("canvas:") + text);
    }
    return targets;
}

} // namespace

bool HotButtonSource::canProvideAudio() const
{
    if (kind == Audio || kind == Stream)
        return true;
    if (imageDurationMs)
        return false;
    return imageMode != 0;
}

QJsonObject HotButtonSource::toJson() const
{
    QJsonObject json{{QStringLiteral("kind"), kindName(kind)}};
    if (kind == Stream)
        json.insert(QStringLiteral("streamId"), streamId);
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("mediaEntryId"), mediaEntryId);
    json.insert(QStringLiteral("cueSetId"), cueSetId);
    if (wholeClipLoop)
        json.insert(QStringLiteral("wholeClipLoop"), true);
    if (kind == Audio) {
        json.insert(QStringLiteral("tempoPercent"), tempoPercent);
        return json;
    }
    QJsonArray canvasIds;
    for (const QString &target : targets) {
        if (const std::optional<QString> canvas = hotbuttons::wholeCanvasOfKey(target))
            canvasIds.append(*canvas);
    }
    json.insert(QStringLiteral("targets"), QJsonArray::fromStringList(targets));
    // For readers that only know whole canvases.
    json.insert(QStringLiteral("canvasIds"), canvasIds);
    json.insert(QStringLiteral("fit"), fit);
    json.insert(QStringLiteral("imageMode"), imageMode);
    if (imageDurationMs)
        json.insert(QStringLiteral("imageDurationMs"), *imageDurationMs);
    return json;
}

std::optional<HotButtonSource> HotButtonSource::fromJson(const QJsonObject &json)
{
    const std::optional<int> kind = kindFromName(json.value(QLatin1String("kind")));
    if (!kind)
        return std::nullopt;
    HotButtonSource source;
    source.kind = *kind;
    if (source.kind == Stream)
        source.streamId = json.value(QLatin1String("streamId")).toString();
    source.id = json.value(QLatin1String("id")).toString();
    source.mediaEntryId = json.value(QLatin1String("mediaEntryId")).toString();
    source.cueSetId = json.value(QLatin1String("cueSetId")).toString();
    source.wholeClipLoop = json.value(QLatin1String("wholeClipLoop")).toBool(false);

    if (source.kind == Audio) {
        source.tempoPercent = std::clamp(json.value(QLatin1String("tempoPercent")).toInt(100), 50, 200);
        return source;
    }
    source.targets = targetsFrom(json.contains(QLatin1String("targets"))
                                     ? json.value(QLatin1String("targets")).toArray()
                                     : json.value(QLatin1String("canvasIds")).toArray());
    if (json.contains(QLatin1String("tileMode"))) {
        const int tileMode = json.value(QLatin1String("tileMode")).toInt();
        source.fit = tileMode == 1 || tileMode == 2 ? 1 : 0;
    } else {
        const int fit = json.value(QLatin1String("fit")).toInt(0);
        source.fit = fit >= 0 && fit <= 2 ? fit : 0;
    }
    source.imageMode = json.value(QLatin1String("imageMode")).toInt(1);
    if (json.contains(QLatin1String("imageDurationMs")))
        source.imageDurationMs = json.value(QLatin1String("imageDurationMs")).toInt(0);
    return source;
}

QJsonArray HotButtonSource::listToJson(const QList<HotButtonSource> &sources)
{
    QJsonArray array;
    for (const HotButtonSource &source : sources)
        array.append(source.toJson());
    return array;
}

QList<HotButtonSource> HotButtonSource::listFromJson(const QJsonArray &array)
{
    QList<HotButtonSource> sources;
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            continue;
        if (std::optional<HotButtonSource> source = fromJson(value.toObject()))
            sources.append(*source);
    }
    return sources;
}
