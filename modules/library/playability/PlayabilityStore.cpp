#include "modules/library/playability/PlayabilityStore.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/playability/Playability.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

namespace playability_store {

namespace {

// A statement that fails is logged; one that runs but changes no row (an
// unknown id, a state the statement does not move) is a silent false.
bool updateOneRow(MediaLibraryDatabase *database, const QString &sql, const QVariantMap &values)
{
    if (!database || !database->isInitialized())
        return false;
    QSqlQuery query(database->database());
    if (!query.prepare(sql)) {
        qCWarning(svlLibraryDatabase).noquote() << "Playability update failed:" << query.lastError().text();
        return false;
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec()) {
        qCWarning(svlLibraryDatabase).noquote() << "Playability update failed:" << query.lastError().text();
        return false;
    }
    return query.numRowsAffected() == 1;
}

} // namespace

bool markOptimizeQueued(MediaLibraryDatabase *database, const QString &mediaId)
{
    return updateOneRow(database,
                        QStringLiteral("UPDATE media_entries SET optimize_state = :state, "
                                       "optimize_detail = CASE WHEN optimized_path IS NULL THEN NULL "
                                       "ELSE optimize_detail END WHERE id = :id"),
                        {{QStringLiteral(":state"), QString(playability::kQueued)},
                         {QStringLiteral(":id"), mediaId}});
}

bool cancelOptimize(MediaLibraryDatabase *database, const QString &mediaId)
{
    return updateOneRow(database,
                        QStringLiteral("UPDATE media_entries SET optimize_state = CASE WHEN optimized_path "
                                       "IS NULL THEN NULL ELSE :done END WHERE id = :id AND optimize_state = :queued"),
                        {{QStringLiteral(":done"), QString(playability::kDone)},
                         {QStringLiteral(":queued"), QString(playability::kQueued)},
                         {QStringLiteral(":id"), mediaId}});
}

} // namespace playability_store
