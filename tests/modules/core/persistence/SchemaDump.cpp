#include "SchemaDump.h"

#include <QList>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Every row of a statement with at most one bound text value.
QList<QVariantList> rows(const QSqlDatabase &db, const QString &sql, const QString &arg = {})
{
    QSqlQuery query(db);
    query.prepare(sql);
    if (!arg.isNull())
        query.addBindValue(arg);
    QList<QVariantList> result;
    if (!query.exec())
        return result;
    const int width = query.record().count();
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < width; ++i)
            row << query.value(i);
        result << row;
    }
    return result;
}

QString text(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("NULL") : value.toString();
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The index just past a quoted run starting at `from`; a doubled quote
// character stands for itself.
qsizetype skipQuoted(const QString &sql, qsizetype from)
{
    const QChar quote = sql.at(from);
    const QChar close = quote == QLatin1Char('[') ? QLatin1Char(']') : quote;
    qsizetype i = from + 1;
    while (i < sql.size()) {
        if (sql.at(i) == close) {
            if (close != QLatin1Char(']') && i + 1 < sql.size() && sql.at(i + 1) == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// The index just past a comment starting at `from`, or `from` when none does.
qsizetype skipComment(const QString &sql, qsizetype from)
{
    if (sql.mid(from, 2) == QLatin1String("--")) {
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), from);
        return end < 0 ? sql.size() : end + 1;
    }
    if (sql.mid(from, 2) == QLatin1String("/*")) {
        const qsizetype end = sql.indexOf(QLatin1String("*/"), from + 2);
        return end < 0 ? sql.size() : end + 2;
    }
    return from;
}

bool opensQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[');
}

// The index of the parenthesis closing the one at `open`, or the end.
qsizetype closingParen(const QString &sql, qsizetype open)
{
    int depth = 0;
    qsizetype i = open;
    while (i < sql.size()) {
        const QChar c = sql.at(i);
        if (opensQuote(c)) {
            i = skipQuoted(sql, i);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0)
            return i;
        ++i;
    }
    return sql.size();
}

QStringList columnLines(const QSqlDatabase &db, const QString &table)
{
    QStringList out;
    const auto columns = rows(db,
                              QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                                             "FROM pragma_table_xinfo(?) ORDER BY cid"),
                              table);
    for (const QVariantList &c : columns) {
        QString line = QStringLiteral("  column %1 %2").arg(c[0].toString(), c[1].toString());
        if (c[2].toInt())
            line += QStringLiteral(" NOT NULL");
        if (!c[3].isNull())
            line += QStringLiteral(" DEFAULT ") + c[3].toString();
        if (c[4].toInt())
            line += QStringLiteral(" PK%1").arg(c[4].toInt());
        // 2: virtual generated column, 3: stored one.
        if (c[5].toInt() == 2 || c[5].toInt() == 3)
            line += c[5].toInt() == 2 ? QStringLiteral(" GENERATED VIRTUAL") : QStringLiteral(" GENERATED STORED");
        out << line;
    }
    return out;
}

QStringList foreignKeyLines(const QSqlDatabase &db, const QString &table)
{
    QStringList out;
    const auto keys = rows(db,
                           QStringLiteral("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete, \"match\" "
                                          "FROM pragma_foreign_key_list(?) ORDER BY id, seq"),
                           table);
    // A composite key is one line; its parts share the id.
    for (qsizetype i = 0; i < keys.size();) {
        const int id = keys[i][0].toInt();
        QStringList from;
        QStringList to;
        const QVariantList &first = keys[i];
        for (; i < keys.size() && keys[i][0].toInt() == id; ++i) {
            from << keys[i][2].toString();
            to << (keys[i][3].isNull() ? QStringLiteral("<primary key>") : keys[i][3].toString());
        }
        QString line = QStringLiteral("  foreign key (%1) -> %2(%3) on update %4 on delete %5")
                           .arg(from.join(QStringLiteral(", ")), first[1].toString(), to.join(QStringLiteral(", ")),
                                first[4].toString(), first[5].toString());
        if (first[6].toString() != QLatin1String("NONE"))
            line += QStringLiteral(" match ") + first[6].toString();
        out << line;
    }
    out.sort();
    return out;
}

QString partialWhere(const QSqlDatabase &db, const QString &index)
{
    const auto sql = rows(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"),
                          index);
    if (sql.isEmpty())
        return {};
    // The WHERE that follows the closing parenthesis of the column list.
    static const QRegularExpression where(QStringLiteral("\\)\\s*WHERE\\s+(.+)$"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    return where.match(sql[0][0].toString()).captured(1).simplified();
}

QStringList indexLines(const QSqlDatabase &db, const QString &table)
{
    QStringList out;
    const auto indexes = rows(db, QStringLiteral("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)"),
                              table);
    for (const QVariantList &index : indexes) {
        const QString name = index[0].toString();
        const QString origin = index[2].toString();
        QStringList columns;
        const auto parts =
            rows(db,
                 QStringLiteral("SELECT name, \"desc\", coll, cid FROM pragma_index_xinfo(?) WHERE key = 1 "
                                "ORDER BY seqno"),
                 name);
        for (const QVariantList &part : parts) {
            QString column = part[3].toInt() == -2 ? QStringLiteral("<expression>") : text(part[0]);
            if (part[1].toInt())
                column += QStringLiteral(" DESC");
            if (part[2].toString().compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0)
                column += QStringLiteral(" COLLATE ") + part[2].toString();
            columns << column;
        }
        // Automatic indexes of keys and UNIQUE constraints get generated
        // names that depend on history, not on shape.
        const QString shownName = origin == QLatin1String("c") ? name : QStringLiteral("(%1)").arg(origin);
        QString line = QStringLiteral("  index %1%2 (%3)")
                           .arg(shownName, index[1].toInt() ? QStringLiteral(" UNIQUE") : QString(),
                                columns.join(QStringLiteral(", ")));
        if (index[3].toInt())
            line += QStringLiteral(" WHERE ") + partialWhere(db, name);
        out << line;
    }
    out.sort();
    return out;
}

QString tableHeader(const QSqlDatabase &db, const QString &table)
{
    QString line = QStringLiteral("table %1").arg(table);
    const auto options =
        rows(db, QStringLiteral("SELECT wr, strict FROM pragma_table_list WHERE schema = 'main' AND name = ?"), table);
    if (!options.isEmpty() && options[0][0].toInt())
        line += QStringLiteral(" WITHOUT ROWID");
    if (!options.isEmpty() && options[0][1].toInt())
        line += QStringLiteral(" STRICT");
    return line;
}

} // namespace

QStringList checkClauses(const QString &createSql)
{
    QStringList checks;
    qsizetype i = 0;
    while (i < createSql.size()) {
        const QChar c = createSql.at(i);
        if (opensQuote(c)) {
            i = skipQuoted(createSql, i);
            continue;
        }
        if (const qsizetype past = skipComment(createSql, i); past != i) {
            i = past;
            continue;
        }
        if (!isWordChar(c)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < createSql.size() && isWordChar(createSql.at(end)))
            ++end;
        const bool isCheck = createSql.mid(i, end - i).compare(QLatin1String("CHECK"), Qt::CaseInsensitive) == 0;
        i = end;
        if (!isCheck)
            continue;
        while (i < createSql.size() && createSql.at(i).isSpace())
            ++i;
        if (i < createSql.size() && createSql.at(i) == QLatin1Char('(')) {
            const qsizetype close = closingParen(createSql, i);
            checks << createSql.mid(i + 1, close - i - 1).simplified();
            i = close + 1;
        }
    }
    return checks;
}

QString dumpSchema(const QSqlDatabase &db)
{
    QStringList out;
    const auto tables = rows(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                                "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const QVariantList &table : tables) {
        const QString name = table[0].toString();
        out << tableHeader(db, name);
        out << columnLines(db, name);
        QStringList checks;
        for (const QString &check : checkClauses(table[1].toString()))
            checks << QStringLiteral("  check (%1)").arg(check);
        checks.sort();
        out << checks;
        out << foreignKeyLines(db, name);
        out << indexLines(db, name);
    }
    const auto others = rows(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                                "WHERE type IN ('view', 'trigger') ORDER BY type DESC, name"));
    for (const QVariantList &other : others) {
        const QString sql = other[3].toString().simplified();
        if (other[0].toString() == QLatin1String("view"))
            out << QStringLiteral("view %1: %2").arg(other[1].toString(), sql);
        else
            out << QStringLiteral("trigger %1 on %2: %3").arg(other[1].toString(), other[2].toString(), sql);
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
