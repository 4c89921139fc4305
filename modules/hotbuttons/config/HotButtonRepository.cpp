#include "modules/hotbuttons/config/HotButtonRepository.h"

#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"

#include <QJsonValue>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <optional>

namespace {

// Every table keyed by slot, parents first: the renumbering of slots runs
// through them in this order.
const std::array<QLatin1String, 6> kSlotTables = {
    QLatin1String("hot_button"),
    QLatin1String("hot_button_bus"),
    QLatin1String("hot_button_source"),
    QLatin1String("hot_button_source_target"),
    QLatin1String("hot_button_overlay_directive"),
    QLatin1String("hot_button_trigger"),
};

// Text for a NOT NULL column: a missing or non-text value is the empty
// text, never NULL.
QString textOf(const QJsonValue &value, const QString &fallback = QString())
{
    const QString text = value.toString(fallback);
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

HotButtonRepository::HotButtonRepository(QSqlDatabase db, const SectionRoles *roles, QList<ImportIssue> *issues)
    : m_db(std::move(db))
    , m_roles(roles)
    , m_issues(issues)
{
}

QJsonObject HotButtonRepository::loadGrid() const
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral(
            "SELECT columns, rows, page_count, fade_ms, time_size, pause_button FROM hot_button_grid WHERE id = 1"))
        || !query.next())
        return {};
    return {
        {QStringLiteral("horizontalSlots"), query.value(0).toInt()},
        {QStringLiteral("verticalSlots"), query.value(1).toInt()},
        {QStringLiteral("layer"), query.value(2).toInt()},
        {QStringLiteral("fade"), query.value(3).toLongLong()},
        {QStringLiteral("timeSize"), query.value(4).toInt()},
        {QStringLiteral("pauseButton"), query.value(5).toInt() != 0},
    };
}

bool HotButtonRepository::saveGrid(const QJsonObject &grid)
{
    return execBound(
        m_db,
        QStringLiteral("INSERT INTO hot_button_grid(id, columns, rows, page_count, fade_ms, time_size, pause_button) "
                       "VALUES(1, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET columns = excluded.columns, "
                       "rows = excluded.rows, page_count = excluded.page_count, fade_ms = excluded.fade_ms, "
                       "time_size = excluded.time_size, pause_button = excluded.pause_button"),
        {grid.value(QLatin1String("horizontalSlots")).toInt(5), grid.value(QLatin1String("verticalSlots")).toInt(5),
         grid.value(QLatin1String("layer")).toInt(1), grid.value(QLatin1String("fade")).toInteger(800),
         grid.value(QLatin1String("timeSize")).toInt(10), int(grid.value(QLatin1String("pauseButton")).toBool(false))});
}

QList<QJsonObject> HotButtonRepository::loadPages() const
{
    QList<QJsonObject> pages;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT id, name, visible, position FROM hot_button_page ORDER BY id")))
        return pages;
    while (query.next()) {
        pages.append({
            {QStringLiteral("id"), query.value(0).toInt()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("visible"), query.value(2).toInt() != 0},
            {QStringLiteral("order"), query.value(3).toInt()},
        });
    }
    return pages;
}

bool HotButtonRepository::savePages(const QList<QJsonObject> &pages)
{
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;
    for (const QJsonObject &page : pages) {
        const int id = page.value(QLatin1String("id")).toInt(0);
        const bool saved = execBound(
            m_db,
            QStringLiteral("INSERT INTO hot_button_page(id, position, name, visible) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(id) DO UPDATE SET position = excluded.position, name = excluded.name, "
                           "visible = excluded.visible"),
            {id, page.value(QLatin1String("order")).toInt(id), textOf(page.value(QLatin1String("name"))),
             int(page.value(QLatin1String("visible")).toBool(true))});
        if (!saved)
            return false;
    }
    return savepoint.commit();
}

bool HotButtonRepository::removePage(int page, int slotsPerPage)
{
    if (page < 1 || slotsPerPage < 1)
        return false;
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;
    // Slots move while their children still point at the old numbers; the
    // references only have to hold again when the transaction commits.
    if (!execBound(m_db, QStringLiteral("PRAGMA defer_foreign_keys = ON"), {}))
        return false;

    const qint64 n = slotsPerPage;
    const qint64 first = (qint64(page) - 1) * n + 1;
    const qint64 last = qint64(page) * n;
    if (!execBound(m_db, QStringLiteral("DELETE FROM hot_button WHERE slot_id BETWEEN ? AND ?"), {first, last}))
        return false;

    // Through negative numbers, so that no moved slot meets one not yet
    // moved on a primary key.
    for (const QLatin1String table : kSlotTables) {
        if (!execBound(m_db, QStringLiteral("UPDATE %1 SET slot_id = -(slot_id - ?) WHERE slot_id > ?").arg(table),
                       {n, last})
            || !execBound(m_db, QStringLiteral("UPDATE %1 SET slot_id = -slot_id WHERE slot_id < 0").arg(table), {}))
            return false;
    }

    std::optional<int> position;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT position FROM hot_button_page WHERE id = ?"));
        query.addBindValue(page);
        if (query.exec() && query.next())
            position = query.value(0).toInt();
        query.finish();
    }

    if (!execBound(m_db, QStringLiteral("DELETE FROM hot_button_page WHERE id = ?"), {page})
        || !execBound(m_db, QStringLiteral("UPDATE hot_button_page SET id = -(id - 1) WHERE id > ?"), {page})
        || !execBound(m_db, QStringLiteral("UPDATE hot_button_page SET id = -id WHERE id < 0"), {}))
        return false;
    if (position
        && !execBound(m_db, QStringLiteral("UPDATE hot_button_page SET position = position - 1 WHERE position > ?"),
                      {*position}))
        return false;
    return savepoint.commit();
}

bool HotButtonRepository::removeAllPages()
{
    return execBound(m_db, QStringLiteral("DELETE FROM hot_button_page"), {});
}

bool HotButtonRepository::removeButton(int slot)
{
    return execBound(m_db, QStringLiteral("DELETE FROM hot_button WHERE slot_id = ?"), {slot});
}

bool HotButtonRepository::removeAllButtons()
{
    return execBound(m_db, QStringLiteral("DELETE FROM hot_button"), {});
}

bool HotButtonRepository::saveButtons(const QList<QJsonObject> &buttons)
{
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;
    for (const QJsonObject &button : buttons) {
        if (!saveButton(button))
            return false;
    }
    return savepoint.commit();
}
