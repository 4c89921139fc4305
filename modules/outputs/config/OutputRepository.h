#pragma once

#include "modules/core/persistence/ImportIssue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <utility>

class RefPolicy;

// Maps the active venue's physical outputs and sync groups to rows of
// arena.db in their JSON forms. The venue is read once by the constructor,
// so make one per operation and never keep it across a venue switch.
//
// The unassigned run of an LED surface is no row: loading adds it from the
// surface's size in cabinets, saving folds it back into that size.
class OutputRepository
{
public:
    // Reference problems of a save are appended to `issues` when not null.
    OutputRepository(QSqlDatabase db, QList<ImportIssue> *issues);

    // Ordered by position, then id; empty when the query fails.
    QList<QJsonObject> loadSyncGroups() const;
    QList<QJsonObject> loadOutputs() const;

    // Makes the venue's stored outputs and groups exactly these, sections
    // rewritten with repaired roles and role renames carried into the rows
    // of the canvases patched to the surface. All or nothing.
    bool saveAll(const QList<QJsonObject> &outputs, const QList<QJsonObject> &syncGroups);
    // Deletes one output with everything that hangs on it.
    bool remove(const QString &outputId);

private:
    QJsonObject loadSurface(const QString &outputId) const;
    bool saveOne(const QJsonObject &output, int position, RefPolicy &policy, const QSet<QString> &syncGroupIds);
    bool saveSurface(const QString &outputId, const QJsonObject &output);
    bool saveSections(const QString &outputId, const QJsonArray &sections);
    bool cascadeRoleRenames(const QString &outputId, const QList<std::pair<QString, QString>> &renames);

    QSqlDatabase m_db;
    QList<ImportIssue> *m_issues = nullptr;
    QString m_venueId;
};
