#include "modules/video/config/PlaysOn.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

namespace {

QVariantMap entry(const QString &name, const QString &kind, const QString &sub, const QString &board,
                  const QStringList &sections)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("sub"), sub},
            {QStringLiteral("board"), board},
            {QStringLiteral("sections"), sections}};
}

const QVariantMap *rowOf(const QList<QVariant> &rows, const QString &canvasId, QVariantMap *holder)
{
    for (const QVariant &row : rows) {
        QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("canvasId")).toString() == canvasId) {
            *holder = std::move(map);
            return holder;
        }
    }
    return nullptr;
}

} // namespace

QList<QVariant> playsOnEntries(const QList<QVariant> &rows, const QList<PlaysOnCanvas> &canvases,
                               const QList<PlaysOnBus> &buses, bool markWholeBoard)
{
    QList<QVariant> entries;
    for (const PlaysOnCanvas &target : canvases) {
        QVariantMap holder;
        const QVariantMap *row = rowOf(rows, target.canvasId, &holder);
        if (!row)
            continue;
        QString label = row->value(QStringLiteral("name")).toString();
        if (label.isEmpty())
            label = target.canvasId;
        const QVariantList sections = row->value(QStringLiteral("sections")).toList();

        if (target.whole) {
            const QString sub = markWholeBoard && !sections.isEmpty()
                                    ? QCoreApplication::translate("PlaysOn", "Whole board")
                                    : QString();
            entries.append(entry(label, QStringLiteral("canvas"), sub, label, {}));
            continue;
        }
        QStringList roles;
        for (const QVariant &section : sections) {
            const QVariantMap map = section.toMap();
            if (target.sectionIds.contains(map.value(QStringLiteral("id")).toString()))
                roles.append(map.value(QStringLiteral("role")).toString());
        }
        if (roles.isEmpty())
            continue;
        if (roles.size() == 1) {
            entries.append(entry(QStringLiteral("%1 \u00b7 %2").arg(label, roles.first()), QStringLiteral("canvas"),
                                 QString(), label, roles));
        } else {
            entries.append(entry(label, QStringLiteral("canvas"),
                                 QCoreApplication::translate("PlaysOn", "%n sections", nullptr, int(roles.size())),
                                 label, roles));
        }
    }

    QSet<QString> listed;
    for (const PlaysOnBus &bus : buses) {
        if (listed.contains(bus.id))
            continue;
        listed.insert(bus.id);
        const QString name = bus.name.isEmpty() ? bus.id : bus.name;
        entries.append(entry(name, QStringLiteral("bus"), QString(), name, {}));
    }
    return entries;
}
