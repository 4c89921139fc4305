#include "modules/storebootstrap/HotButtonDefaults.h"

#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"

#include <QSqlDatabase>

namespace HotButtonDefaults {

bool saveGrid(QSqlDatabase &arena, const QJsonObject &grid)
{
    return execBound(
        arena,
        QStringLiteral("INSERT INTO hot_button_grid(id, columns, rows, page_count, fade_ms, time_size, pause_button) "
                       "VALUES(1, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET columns = excluded.columns, "
                       "rows = excluded.rows, page_count = excluded.page_count, fade_ms = excluded.fade_ms, "
                       "time_size = excluded.time_size, pause_button = excluded.pause_button"),
        {grid.value(QLatin1String("horizontalSlots")).toInt(5), grid.value(QLatin1String("verticalSlots")).toInt(5),
         grid.value(QLatin1String("layer")).toInt(1), grid.value(QLatin1String("fade")).toInt(800),
         grid.value(QLatin1String("timeSize")).toInt(10), grid.value(QLatin1String("pauseButton")).toBool(false)});
}

bool savePages(QSqlDatabase &arena, const QList<QJsonObject> &pages)
{
    SqlSavepoint savepoint(arena);
    if (!savepoint.opened())
        return false;
    for (const QJsonObject &page : pages) {
        const bool saved = execBound(
            arena,
            QStringLiteral("INSERT INTO hot_button_page(id, position, name, visible) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(id) DO UPDATE SET position = excluded.position, name = excluded.name, "
                           "visible = excluded.visible"),
            {page.value(QLatin1String("id")).toInt(), page.value(QLatin1String("order")).toInt(),
             page.value(QLatin1String("name")).toString(), page.value(QLatin1String("visible")).toBool()});
        if (!saved)
            return false;
    }
    return savepoint.commit();
}

QJsonObject pageJson(const QJsonObject &page)
{
    const int id = page.value(QLatin1String("id")).toInt(0);
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), page.value(QLatin1String("name")).toString(QStringLiteral("Page %1").arg(id))},
        {QStringLiteral("visible"), page.value(QLatin1String("visible")).toBool(true)},
        {QStringLiteral("order"), page.value(QLatin1String("order")).toInt(id)},
    };
}

} // namespace HotButtonDefaults
