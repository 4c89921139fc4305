#pragma once

#include "modules/core/persistence/ImportIssue.h"
#include "modules/core/persistence/OutputLegs.h"
#include "modules/video/models/CanvasIdleContent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class SqlStatementCache;

// Maps canvases to arena.db in their JSON form. Canvas rows and idle content
// belong to the whole store, legs to the venue that was active when the
// repository was made: make one per operation and never keep it across a
// venue switch.
class CanvasRepository
{
public:
    // Reference problems are appended to `issues` when it is not null.
    CanvasRepository(QSqlDatabase db, QList<ImportIssue> *issues);

    // Every canvas in stored order with its legs in the active venue and its
    // idle content; empty when the query fails. Logs the section roles that
    // lie on more than one leg of a canvas.
    QList<QJsonObject> loadAll() const;
    // Kind none when the canvas has none.
    CanvasIdleContent loadIdle(const QString &canvasId) const;
    void reportRoleConflicts() const;
    bool saveIdle(const QString &canvasId, const CanvasIdleContent &idle);
    // The store then holds exactly these canvases, in this order, with their
    // legs in the active venue; legs on outputs the venue lacks are dropped
    // and recorded. All or nothing.
    bool saveAll(const QList<QJsonObject> &canvases);
    // Canvases with a leg in another venue.
    QSet<QString> patchedInOtherVenues() const;
    QList<OtherVenueLegs> legsInOtherVenues(const QString &canvasId) const;

private:
    bool saveIdle(SqlStatementCache &statements, const QString &canvasId, const CanvasIdleContent &idle);
    CanvasIdleContent loadIdle(SqlStatementCache &statements, const QString &canvasId) const;
    // Whether the store already holds this canvas row (bound values, position
    // included), these legs in the active venue and this idle content.
    bool storedAsIs(SqlStatementCache &statements, const QList<QVariant> &row, const QJsonArray &legs,
                    const CanvasIdleContent &idle) const;

    QSqlDatabase m_db;
    QList<ImportIssue> *m_issues = nullptr;
    QString m_venueId;
};
