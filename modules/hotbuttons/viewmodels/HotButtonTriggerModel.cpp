#include "modules/hotbuttons/viewmodels/HotButtonTriggerModel.h"

#include <QCoreApplication>

QString HotButtonTriggerModel::problemText(const QString &problem, const QString &targetKind)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("HotButtonTriggerModel", text); };
    if (problem == QLatin1String("noaction"))
        return tr("No action");
    if (problem == QLatin1String("missing")) {
        if (targetKind == QLatin1String("bus"))
            return tr("Bus missing");
        if (targetKind == QLatin1String("stream"))
            return tr("Stream missing");
        if (targetKind == QLatin1String("overlay"))
            return tr("Overlay missing");
        if (targetKind == QLatin1String("sequence"))
            return tr("Sequence missing");
        if (targetKind == QLatin1String("rotation"))
            return tr("Rotation missing");
        return {};
    }
    if (problem == QLatin1String("notarget")) {
        if (targetKind == QLatin1String("stream"))
            return tr("No stream");
        if (targetKind == QLatin1String("overlay"))
            return tr("No overlay");
        if (targetKind == QLatin1String("sequence"))
            return tr("No sequence");
    }
    return {};
}
