#include "modules/library/models/CuePoint.h"

#include "modules/core/config/NewId.h"
#include "modules/library/LibraryLogging.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/models/LibraryValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <limits>

CuePoint::CuePoint(QObject *parent)
    : CuePoint(newId(), parent)
{
}

CuePoint::CuePoint(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_createdAt(library::currentTime())
    , m_updatedAt(m_createdAt)
{
}

void CuePoint::setCueSetId(const QString &value)
{
    if (m_cueSetId == value)
        return;
    m_cueSetId = value;
    m_updatedAt = library::currentTime();
    emit cueSetIdChanged();
}

void CuePoint::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    m_updatedAt = library::currentTime();
    emit nameChanged();
}

void CuePoint::setPosition(qint64 value)
{
    if (m_position == value)
        return;
    m_position = value;
    m_updatedAt = library::currentTime();
    emit positionChanged();
}

void CuePoint::setType(engine::CuePointType value)
{
    if (m_type == static_cast<qint32>(value))
        return;
    m_type = static_cast<qint32>(value);
    m_updatedAt = library::currentTime();
    emit typeChanged();
}

void CuePoint::setColor(const QString &value)
{
    if (m_color == value)
        return;
    m_color = value;
    m_updatedAt = library::currentTime();
    emit colorChanged();
}

void CuePoint::setSortOrder(int value)
{
    if (m_sortOrder == value)
        return;
    m_sortOrder = value;
    m_updatedAt = library::currentTime();
    emit sortOrderChanged();
}

QString CuePoint::typeString() const
{
    return typeToString(type());
}

void CuePoint::setTypeFromString(const QString &text)
{
    setType(typeFromString(text));
}

QString CuePoint::typeToString(engine::CuePointType type)
{
    switch (type) {
    case engine::CuePointType::CueIn:
        return QStringLiteral("cue_in");
    case engine::CuePointType::CueOut:
        return QStringLiteral("cue_out");
    case engine::CuePointType::LoopStart:
        return QStringLiteral("loop_start");
    case engine::CuePointType::LoopEnd:
        return QStringLiteral("loop_end");
    case engine::CuePointType::Marker:
        break;
    }
    return QStringLiteral("marker");
}

engine::CuePointType CuePoint::typeFromString(const QString &text)
{
    if (text == QLatin1String("cue_in"))
        return engine::CuePointType::CueIn;
    if (text == QLatin1String("cue_out"))
        return engine::CuePointType::CueOut;
    if (text == QLatin1String("loop_start"))
        return engine::CuePointType::LoopStart;
    if (text == QLatin1String("loop_end"))
        return engine::CuePointType::LoopEnd;
    return engine::CuePointType::Marker;
}

double CuePoint::positionSeconds() const
{
    return static_cast<double>(m_position) / 1e9;
}

void CuePoint::setPositionSeconds(double seconds)
{
    if (std::isnan(seconds))
        return;
    const double nanoseconds = std::trunc(seconds * 1e9);
    // 2^63 is exactly representable; every double below it converts safely.
    constexpr double kLimit = 9223372036854775808.0;
    if (nanoseconds >= kLimit)
        setPosition(std::numeric_limits<qint64>::max());
    else if (nanoseconds < -kLimit)
        setPosition(std::numeric_limits<qint64>::min());
    else
        setPosition(static_cast<qint64>(nanoseconds));
}

QJsonObject CuePoint::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("cueSetId"), m_cueSetId);
    json.insert(QStringLiteral("name"), m_name);
    json.insert(QStringLiteral("position"), m_position);
    json.insert(QStringLiteral("type"), typeString());
    json.insert(QStringLiteral("color"), m_color);
    json.insert(QStringLiteral("sortOrder"), m_sortOrder);
    json.insert(QStringLiteral("createdAt"), library::isoText(m_createdAt));
    json.insert(QStringLiteral("updatedAt"), library::isoText(m_updatedAt));
    return json;
}

CuePoint *CuePoint::fromJson(const QJsonObject &json, QObject *parent)
{
    auto *point = new CuePoint(json.value(QStringLiteral("id")).toString(), parent);
    point->m_cueSetId = json.value(QStringLiteral("cueSetId")).toString();
    point->m_name = json.value(QStringLiteral("name")).toString();
    point->m_position = json.value(QStringLiteral("position")).toInteger(0);
    point->m_type = static_cast<qint32>(typeFromString(json.value(QStringLiteral("type")).toString()));
    point->m_color = json.value(QStringLiteral("color")).toString();
    point->m_sortOrder = json.value(QStringLiteral("sortOrder")).toInt(0);
    point->m_createdAt = library::parseIso(json.value(QStringLiteral("createdAt")).toString());
    point->m_updatedAt = library::parseIso(json.value(QStringLiteral("updatedAt")).toString());
    return point;
}

bool CuePoint::save(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot save cue point: database not initialized";
        return false;
    }
    m_updatedAt = library::currentTime();
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO cue_points "
        "(id, cue_set_id, name, position, type, color, sort_order, created_at, updated_at) "
        "VALUES (:id, :cue_set_id, :name, :position, :type, :color, :sort_order, :created_at, :updated_at)"));
    query.bindValue(QStringLiteral(":id"), m_id);
    query.bindValue(QStringLiteral(":cue_set_id"), library::textValue(m_cueSetId));
    query.bindValue(QStringLiteral(":name"), library::textValue(m_name));
    query.bindValue(QStringLiteral(":position"), static_cast<qint64>(m_position));
    query.bindValue(QStringLiteral(":type"), typeString());
    query.bindValue(QStringLiteral(":color"), library::textValue(m_color));
    query.bindValue(QStringLiteral(":sort_order"), m_sortOrder);
    query.bindValue(QStringLiteral(":created_at"), library::isoOrNull(m_createdAt));
    query.bindValue(QStringLiteral(":updated_at"), library::isoOrNull(m_updatedAt));
    if (!query.exec()) {
        qCWarning(svlLibraryModel).noquote() << "Failed to save cue point:" << query.lastError().text();
        return false;
    }
    return true;
}

bool CuePoint::remove(MediaLibraryDatabase *database)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot remove cue point: database not initialized";
        return false;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("DELETE FROM cue_points WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), m_id);
    if (!query.exec()) {
        qCWarning(svlLibraryModel).noquote() << "Failed to remove cue point:" << query.lastError().text();
        return false;
    }
    return true;
}

CuePoint *CuePoint::load(MediaLibraryDatabase *database, const QString &id, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load cue point: database not initialized";
        return nullptr;
    }
    QSqlQuery query(database->database());
    query.prepare(QStringLiteral("SELECT id, cue_set_id, name, position, type, color, sort_order, created_at, "
                                 "updated_at FROM cue_points WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return nullptr;
    auto *point = new CuePoint(query.value(0).toString(), parent);
    point->m_cueSetId = query.value(1).toString();
    point->m_name = query.value(2).toString();
    point->m_position = query.value(3).toLongLong();
    point->m_type = static_cast<qint32>(typeFromString(query.value(4).toString()));
    point->m_color = query.value(5).toString();
    point->m_sortOrder = query.value(6).toInt();
    point->m_createdAt = library::parseIso(query.value(7));
    point->m_updatedAt = library::parseIso(query.value(8));
    return point;
}

QList<CuePoint *> CuePoint::loadByCueSet(MediaLibraryDatabase *database, const QString &cueSetId, QObject *parent)
{
    if (!library::usable(database)) {
        qCWarning(svlLibraryModel) << "Cannot load cue points: database not initialized";
        return {};
    }
    QStringList ids;
    {
        QSqlQuery query(database->database());
        query.prepare(QStringLiteral(
            "SELECT id FROM cue_points WHERE cue_set_id = :cue_set_id ORDER BY sort_order, position"));
        query.bindValue(QStringLiteral(":cue_set_id"), cueSetId);
        if (!query.exec()) {
            qCWarning(svlLibraryModel).noquote() << "Failed to load cue points:" << query.lastError().text();
            return {};
        }
        while (query.next())
            ids << query.value(0).toString();
    }
    QList<CuePoint *> points;
    for (const QString &id : std::as_const(ids)) {
        if (CuePoint *point = load(database, id, parent))
            points << point;
    }
    return points;
}
