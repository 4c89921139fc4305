#include "modules/core/usage/ShowUsageIndex.h"

#include "modules/core/usage/UsageProvider.h"

#include <QPointer>
#include <QVariantMap>

namespace {

// The dependent kinds of each target kind, in the order the settings screens
// list them.
QStringList fixedKinds(const QString &targetKind)
{
    static const struct
    {
        const char *target;
        QStringList kinds;
    } table[] = {
        {"bus", {QStringLiteral("hotButton"), QStringLiteral("canvasSound"), QStringLiteral("sequence")}},
        {"canvas", {QStringLiteral("hotButton"), QStringLiteral("sequence"), QStringLiteral("overlay"), QStringLiteral("rotation")}},
        {"stream", {QStringLiteral("hotButton"), QStringLiteral("canvasIdle"), QStringLiteral("controller")}},
        {"section", {QStringLiteral("hotButton"), QStringLiteral("sequence"), QStringLiteral("rotation")}},
        {"oscTarget", {QStringLiteral("controller"), QStringLiteral("hotButton")}},
    };
    for (const auto &row : table) {
        if (targetKind == QLatin1String(row.target))
            return row.kinds;
    }
    return {};
}

// The fixed kinds first, then any other kind a provider answered with, in the
// order it first appears, so that no reference is lost from view.
QStringList kindsFor(const QString &targetKind, const QList<UsageRef> &all)
{
    QStringList kinds = fixedKinds(targetKind);
    for (const UsageRef &ref : all) {
        if (!kinds.contains(ref.kind))
            kinds.append(ref.kind);
    }
    return kinds;
}

} // namespace

ShowUsageIndex::ShowUsageIndex(QObject *parent)
    : QObject(parent)
{
}

void ShowUsageIndex::addProvider(UsageProvider *provider)
{
    if (!provider || m_providers.contains(provider))
        return;
    m_providers.append(provider);
    // A provider may outlive the index; the guard turns its later calls into nothing.
    provider->onUsageChanged = [index = QPointer<ShowUsageIndex>(this)] {
        if (index)
            emit index->usageChanged();
    };
    emit usageChanged();
}

void ShowUsageIndex::clearProviders()
{
    for (UsageProvider *provider : std::as_const(m_providers))
        provider->onUsageChanged = {};
    m_providers.clear();
}

QList<UsageRef> ShowUsageIndex::gather(const QString &targetKind, const QString &id) const
{
    // A copy, so that a provider whose answer leads to a registration cannot
    // invalidate the iteration.
    const QList<UsageProvider *> providers = m_providers;
    QList<UsageRef> all;
    for (const UsageProvider *provider : providers)
        all.append(provider->usesOf(targetKind, id));
    return all;
}

QList<UsageRef> ShowUsageIndex::refs(const QString &targetKind, const QString &id) const
{
    const QList<UsageRef> all = gather(targetKind, id);
    QList<UsageRef> grouped;
    grouped.reserve(all.size());
    for (const QString &kind : kindsFor(targetKind, all)) {
        for (const UsageRef &ref : all) {
            if (ref.kind == kind)
                grouped.append(ref);
        }
    }
    return grouped;
}

QVariantList ShowUsageIndex::usageOf(const QString &targetKind, const QString &id) const
{
    const QList<UsageRef> all = gather(targetKind, id);
    QVariantList rows;
    for (const QString &kind : kindsFor(targetKind, all)) {
        int count = 0;
        for (const UsageRef &ref : all) {
            if (ref.kind == kind)
                ++count;
        }
        rows.append(QVariantMap{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("label"), labelFor(kind)},
            {QStringLiteral("count"), count},
        });
    }
    return rows;
}

QStringList ShowUsageIndex::dependentsOf(const QString &targetKind, const QString &id) const
{
    QStringList texts;
    for (const UsageRef &ref : refs(targetKind, id))
        texts.append(dependentText(ref));
    return texts;
}

QString ShowUsageIndex::labelFor(const QString &kind)
{
    static const struct
    {
        const char *kind;
        const char *label;
    } table[] = {
        {"hotButton", QT_TR_NOOP("Hot buttons")},
        {"sequence", QT_TR_NOOP("Sequences")},
        {"canvasSound", QT_TR_NOOP("Canvases (sound)")},
        {"canvasIdle", QT_TR_NOOP("Canvases")},
        {"overlay", QT_TR_NOOP("Overlays")},
        {"controller", QT_TR_NOOP("Controllers")},
        {"rotation", QT_TR_NOOP("Rotations")},
    };
    for (const auto &row : table) {
        if (kind == QLatin1String(row.kind))
            return tr(row.label);
    }
    return kind;
}

QString ShowUsageIndex::dependentText(const UsageRef &ref)
{
    if (ref.kind == QLatin1String("rotation")) {
        // Both at once: a "%2" inside a rotation's name must stay as it is.
        if (!ref.detail.isEmpty())
            return tr("Rotation \"%1\" · lane %2").arg(ref.label, ref.detail);
        return tr("Rotation \"%1\"").arg(ref.label);
    }

    static const struct
    {
        const char *kind;
        const char *text;
    } table[] = {
        {"hotButton", QT_TR_NOOP("Hot button \"%1\"")},
        {"sequence", QT_TR_NOOP("Sequence \"%1\"")},
        {"canvasSound", QT_TR_NOOP("Canvas \"%1\" sound")},
        {"canvasIdle", QT_TR_NOOP("Canvas \"%1\"")},
        {"overlay", QT_TR_NOOP("Overlay \"%1\"")},
        {"controller", QT_TR_NOOP("Controller \"%1\"")},
    };
    for (const auto &row : table) {
        if (ref.kind == QLatin1String(row.kind))
            return tr(row.text).arg(ref.label);
    }
    return ref.label;
}
