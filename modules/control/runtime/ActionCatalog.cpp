#include "modules/control/runtime/ActionCatalog.h"

#include <QSet>

namespace ActionCatalog {

namespace {

const QSet<QString> &knownActions()
{
    static const QSet<QString> actions = {
        QStringLiteral("TriggerSlot"),   QStringLiteral("TriggerPagePosition"),
        QStringLiteral("FadeOutAll"),    QStringLiteral("SendOsc"),
        QStringLiteral("RotationStart"), QStringLiteral("ShowStart"),
        QStringLiteral("ShowStop"),      QStringLiteral("ShowGo"),
        QStringLiteral("ShowPause"),     QStringLiteral("ShowPrevious"),
        QStringLiteral("SelectShow"),    QStringLiteral("OverlayShowHide"),
        QStringLiteral("ToggleStream"),  QStringLiteral("MuteBus"),
    };
    return actions;
}

Target target(const QString &kind, const QVariantMap &params, const char *key, bool needed)
{
    return Target{kind, params.value(QString::fromLatin1(key)).toString(), needed};
}

} // namespace

bool isValid(const QString &actionId)
{
    return knownActions().contains(actionId);
}

std::optional<Target> targetOf(const QString &actionId, const QVariantMap &params)
{
    static const QSet<QString> sequenceActions = {
        QStringLiteral("ShowStart"), QStringLiteral("ShowStop"),     QStringLiteral("ShowGo"),
        QStringLiteral("ShowPause"), QStringLiteral("ShowPrevious"), QStringLiteral("SelectShow"),
    };
    if (actionId == QLatin1String("RotationStart"))
        return target(QStringLiteral("rotation"), params, "rotationId", false);
    if (sequenceActions.contains(actionId))
        return target(QStringLiteral("sequence"), params, "showId", true);
    if (actionId == QLatin1String("OverlayShowHide"))
        return target(QStringLiteral("overlay"), params, "overlay", true);
    if (actionId == QLatin1String("ToggleStream"))
        return target(QStringLiteral("stream"), params, "streamId", true);
    if (actionId == QLatin1String("MuteBus"))
        return target(QStringLiteral("bus"), params, "busId", false);
    return std::nullopt;
}

QString displayName(const QString &)
{
    return {};
}

QString group(const QString &)
{
    return {};
}

QString keyLabel(const QString &)
{
    return {};
}

} // namespace ActionCatalog
