#include "modules/video/models/CanvasIdleContent.h"

#include <QJsonArray>

namespace {

QString textOf(const QJsonObject &json, QLatin1String key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QString CanvasIdleContent::kindWord(int kind)
{
    switch (kind) {
    case Image:
        return QStringLiteral("image");
    case Clip:
        return QStringLiteral("clip");
    case Stream:
        return QStringLiteral("stream");
    default:
        return QStringLiteral("none");
    }
}

int CanvasIdleContent::kindFromWord(const QString &word)
{
    if (word == QLatin1String("image"))
        return Image;
    if (word == QLatin1String("clip"))
        return Clip;
    if (word == QLatin1String("stream"))
        return Stream;
    return None;
}

QJsonObject CanvasIdleContent::toJson() const
{
    return {{QStringLiteral("kind"), kindWord(kind)},
            {QStringLiteral("mediaEntryId"), mediaEntryId},
            {QStringLiteral("streamId"), streamId},
            {QStringLiteral("backupKind"), kindWord(backupKind)},
            {QStringLiteral("backupMediaEntryId"), backupMediaEntryId},
            {QStringLiteral("backupStreamId"), backupStreamId},
            {QStringLiteral("busIds"), QJsonArray::fromStringList(busIds)}};
}

CanvasIdleContent CanvasIdleContent::fromJson(const QJsonObject &json)
{
    CanvasIdleContent idle;
    idle.kind = kindFromWord(textOf(json, QLatin1String("kind")));
    idle.mediaEntryId = textOf(json, QLatin1String("mediaEntryId"));
    idle.streamId = textOf(json, QLatin1String("streamId"));
    idle.backupKind = kindFromWord(textOf(json, QLatin1String("backupKind")));
    idle.backupMediaEntryId = textOf(json, QLatin1String("backupMediaEntryId"));
    idle.backupStreamId = textOf(json, QLatin1String("backupStreamId"));
    const QJsonArray buses = json.value(QLatin1String("busIds")).toArray();
    idle.busIds.reserve(buses.size());
    // A non-string element keeps its place as an empty id; the store skips
    // empty ids when it writes the buses.
    for (const QJsonValue &bus : buses)
        idle.busIds.append(bus.toString());
    return idle;
}
