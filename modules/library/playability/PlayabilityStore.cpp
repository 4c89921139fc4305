#include "modules/library/playability/PlayabilityStore.h"

#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/playability/Playability.h"

#include "modules/library/models/LibraryValues.h"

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

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

bool storeVerdict(MediaLibraryDatabase *database, const QString &mediaId, const playability::StoredVerdict &verdict,
                  const QDateTime &checkedAt)
{
    return updateOneRow(database,
                        QStringLiteral("UPDATE media_entries SET playback_path = :path, playback_reason = :reason, "
                                       "playback_detail = :detail, playback_adapter = :adapter, "
                                       "playback_checked_at = :at, playback_codec = :codec, "
                                       "playback_profile = :profile, playback_pixel_format = :pf, "
                                       "playback_optimizable = :optimizable, playback_advice = :advice "
                                       "WHERE id = :id"),
                        {{QStringLiteral(":path"), library::textValue(verdict.path)},
                         {QStringLiteral(":reason"), library::textValue(verdict.reason)},
                         {QStringLiteral(":detail"), library::textValue(verdict.detail)},
                         {QStringLiteral(":adapter"), library::textValue(verdict.adapter)},
                         {QStringLiteral(":at"), library::isoText(checkedAt)},
                         {QStringLiteral(":codec"), library::textValue(verdict.codec)},
                         {QStringLiteral(":profile"), library::textValue(verdict.profile)},
                         {QStringLiteral(":pf"), library::textValue(verdict.pixelFormat)},
                         {QStringLiteral(":optimizable"), verdict.optimizable},
                         {QStringLiteral(":advice"), textOrNull(verdict.advice)},
                         {QStringLiteral(":id"), mediaId}});
}

bool clearVerdict(MediaLibraryDatabase *database, const QString &mediaId)
{
    return updateOneRow(database,
                        QStringLiteral("UPDATE media_entries SET playback_path = NULL, playback_reason = NULL, "
                                       "playback_detail = NULL, playback_adapter = NULL, "
                                       "playback_checked_at = NULL, playback_codec = NULL, "
                                       "playback_profile = NULL, playback_pixel_format = NULL, "
                                       "playback_optimizable = 0, playback_advice = NULL WHERE id = :id"),
                        {{QStringLiteral(":id"), mediaId}});
}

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

namespace playability_store {

bool storeOptimizeOutcome(MediaLibraryDatabase *database, const QString &mediaId, const QString &state,
                          const QString &detail, const QString &key, const QString &path)
{
    return updateOneRow(database,
                        QStringLiteral("UPDATE media_entries SET optimize_state = :state, optimize_detail = :detail, "
                                       "optimize_key = :key, optimized_path = :path WHERE id = :id"),
                        {{QStringLiteral(":state"), textOrNull(state)},
                         {QStringLiteral(":detail"), textOrNull(detail)},
                         {QStringLiteral(":key"), textOrNull(key)},
                         {QStringLiteral(":path"), textOrNull(path)},
                         {QStringLiteral(":id"), mediaId}});
}

QString optimizeState(MediaLibraryDatabase *database, const QString &mediaId)
{
    if (!database || !database->isInitialized())
        return QString();
    QSqlQuery query(database->database());
    if (!query.prepare(QStringLiteral("SELECT optimize_state FROM media_entries WHERE id = :id")))
        return QString();
    query.bindValue(QStringLiteral(":id"), mediaId);
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

std::optional<QMap<QString, QString>> optimizedCopies(MediaLibraryDatabase *database)
{
    if (!database || !database->isInitialized())
        return std::nullopt;
    QSqlQuery query(database->database());
    if (!query.exec(QStringLiteral("SELECT id, optimized_path FROM media_entries WHERE optimized_path IS NOT NULL"))) {
        qCWarning(svlLibraryDatabase).noquote() << "Optimized copy query failed:" << query.lastError().text();
        return std::nullopt;
    }
    QMap<QString, QString> copies;
    while (query.next())
        copies.insert(query.value(0).toString(), query.value(1).toString());
    return copies;
}

bool forgetOptimizedCopy(MediaLibraryDatabase *database, const QString &mediaId)
{
    return updateOneRow(database,
                        QStringLiteral("UPDATE media_entries SET optimized_path = NULL, "
                                       "optimize_detail = CASE WHEN optimize_state = '%1' THEN NULL "
                                       "ELSE optimize_detail END, "
                                       "optimize_key = CASE WHEN optimize_state = '%1' THEN NULL "
                                       "ELSE optimize_key END, "
                                       "optimize_state = CASE WHEN optimize_state = '%1' THEN NULL "
                                       "ELSE optimize_state END WHERE id = :id")
                            .arg(playability::kDone),
                        {{QStringLiteral(":id"), mediaId}});
}

} // namespace playability_store
