#include "SchemaDump.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

QStringList names(const QSqlDatabase &db, const QString &sql, const QString &arg = {})
{
    QSqlQuery query(db);
    query.prepare(sql);
    if (!arg.isNull())
        query.addBindValue(arg);
    query.exec();
    QStringList result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

QString text(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("NULL") : value.toString();
}

} // namespace

QString dumpSchema(const QSqlDatabase &db)
{
    QStringList out;
    const QStringList tables =
        names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                 "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const QString &table : tables) {
        out << QStringLiteral("table %1").arg(table);

        QSqlQuery columns(db);
        columns.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk "
                                       "FROM pragma_table_info(?) ORDER BY cid"));
        columns.addBindValue(table);
        columns.exec();
        while (columns.next()) {
            out << QStringLiteral("  column %1 %2%3%4%5")
                       .arg(columns.value(0).toString(), columns.value(1).toString(),
                            columns.value(2).toInt() ? QStringLiteral(" NOT NULL") : QString(),
                            columns.value(3).isNull() ? QString()
                                                      : QStringLiteral(" DEFAULT ") + columns.value(3).toString(),
                            columns.value(4).toInt() ? QStringLiteral(" PK%1").arg(columns.value(4).toInt())
                                                     : QString());
        }

        QSqlQuery keys(db);
        keys.prepare(QStringLiteral("SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete "
                                    "FROM pragma_foreign_key_list(?) ORDER BY id, seq"));
        keys.addBindValue(table);
        keys.exec();
        while (keys.next()) {
            out << QStringLiteral("  foreign key %1.%2 %3 -> %4(%5) on update %6 on delete %7")
                       .arg(keys.value(0).toString(), keys.value(1).toString(), keys.value(3).toString(),
                            keys.value(2).toString(), text(keys.value(4)), keys.value(5).toString(),
                            keys.value(6).toString());
        }

        QSqlQuery indexes(db);
        indexes.prepare(QStringLiteral("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?) "
                                       "ORDER BY name"));
        indexes.addBindValue(table);
        indexes.exec();
        while (indexes.next()) {
            const QString index = indexes.value(0).toString();
            const QString origin = indexes.value(2).toString();
            // Automatic indexes of keys and UNIQUE constraints get generated
            // names that depend on history, not on shape.
            const QString shownName = origin == QLatin1String("c") ? index : QStringLiteral("(%1)").arg(origin);
            QStringList cols;
            QSqlQuery info(db);
            info.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
            info.addBindValue(index);
            info.exec();
            while (info.next())
                cols << text(info.value(0));
            QString line = QStringLiteral("  index %1%2 (%3)")
                               .arg(shownName, indexes.value(1).toInt() ? QStringLiteral(" UNIQUE") : QString(),
                                    cols.join(QStringLiteral(", ")));
            if (indexes.value(3).toInt()) {
                const QStringList sql = names(
                    db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"), index);
                const QString where = sql.value(0).section(QStringLiteral(" WHERE "), 1).simplified();
                line += QStringLiteral(" WHERE %1").arg(where);
            }
            out << line;
        }
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
