#pragma once

#include <QJsonObject>
#include <QList>

class QSqlDatabase;

// The hot-button grid row and pages as a new store receives them. Stands in
// for the hot-button repository and page model until those exist, writing
// rows of exactly the shape they will write.
namespace HotButtonDefaults {

// Upserts the single grid row from the grid's JSON form; missing keys take
// the grid defaults, so an empty object writes a 5 by 5 grid of one page.
bool saveGrid(QSqlDatabase &arena, const QJsonObject &grid);

// Upserts one page row per page JSON form, by "id"; rows of other pages stay.
bool savePages(QSqlDatabase &arena, const QList<QJsonObject> &pages);

// A page's JSON form with its defaults filled in: name "Page <id>", visible,
// ordered by its id.
QJsonObject pageJson(const QJsonObject &page);

} // namespace HotButtonDefaults
