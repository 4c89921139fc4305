#pragma once

#include "modules/core/persistence/ImportIssue.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// What a save does with a reference to a row that does not exist: clear the
// reference or drop the row that carries it, never fail the save. Every such
// decision is logged and, when the caller passed a list, recorded there.
//
// One policy serves one save or one import step on the thread of its
// connection. Answers are cached for the policy's whole life: insert the rows
// that others refer to before checking references to them, or use a new
// policy.
class RefPolicy
{
public:
    // issues may be null; the policy only appends to it.
    RefPolicy(QSqlDatabase db, QList<ImportIssue> *issues);
    ~RefPolicy();

    RefPolicy(const RefPolicy &) = delete;
    RefPolicy &operator=(const RefPolicy &) = delete;

    // Whether a row of table has value in column. table and column must be
    // names written in the caller's code, never taken from the data being
    // saved; anything but a plain identifier is refused (warning, false).
    bool exists(const QString &table, const QString &column, const QString &value);

    // The value to bind: the value itself when its row exists, else SQL NULL
    // (recorded as "cleared"). An empty value is no reference: NULL, nothing
    // recorded.
    QVariant keepOrNull(const QString &table, const QString &column, const QString &value,
                        const QString &kind, const QString &id, const QString &field);

    // Whether to keep the row carrying the reference; a missing or empty
    // reference is recorded as "dropped" and the caller skips the row.
    bool keepOrDrop(const QString &table, const QString &column, const QString &value,
                    const QString &kind, const QString &id, const QString &field);

    void record(const QString &kind, const QString &id, const QString &field, const QString &action);

private:
    QSqlDatabase m_db;
    QList<ImportIssue> *m_issues = nullptr;
    QHash<QString, bool> m_exists;
};
