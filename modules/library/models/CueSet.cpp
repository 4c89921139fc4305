#include "modules/library/models/CueSet.h"

#include "modules/core/config/NewId.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/LibraryValues.h"

#include <QJsonArray>

#include <algorithm>

namespace {

using engine::CuePointType;

// Ties at one position: a loop end sorts first, so a loop that ends where
// the next begins closes before the next opens.
int tieRank(const CuePoint *point)
{
    return point->type() == CuePointType::LoopEnd ? 0 : 1;
}

} // namespace

CueSet::CueSet(QObject *parent)
    : CueSet(newId(), parent)
{
}

CueSet::CueSet(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_createdAt(library::currentTime())
    , m_updatedAt(m_createdAt)
{
}

void CueSet::setMediaId(const QString &value)
{
    if (m_mediaId == value)
        return;
    m_mediaId = value;
    m_updatedAt = library::currentTime();
    emit mediaIdChanged();
    emit updatedAtChanged();
}

void CueSet::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    m_updatedAt = library::currentTime();
    emit nameChanged();
    emit updatedAtChanged();
}

void CueSet::setIsDefault(bool value)
{
    if (m_isDefault == value)
        return;
    m_isDefault = value;
    m_updatedAt = library::currentTime();
    emit isDefaultChanged();
    emit updatedAtChanged();
}

void CueSet::setSortOrder(int value)
{
    if (m_sortOrder == value)
        return;
    m_sortOrder = value;
    m_updatedAt = library::currentTime();
    emit sortOrderChanged();
    emit updatedAtChanged();
}

void CueSet::takePoint(CuePoint *point)
{
    point->setParent(this);
    point->setCueSetId(m_id);
    m_points.append(point);
}

void CueSet::setPoints(const QList<CuePoint *> &points)
{
    const QList<CuePoint *> old = std::exchange(m_points, {});
    for (CuePoint *point : old) {
        if (!points.contains(point))
            delete point;
    }
    for (CuePoint *point : points) {
        if (point && !m_points.contains(point))
            takePoint(point);
    }
    reorderPoints();
    emit pointsChanged();
}

void CueSet::addPoint(CuePoint *point)
{
    if (!point || m_points.contains(point))
        return;
    const int next = pointCount();
    takePoint(point);
    point->setSortOrder(next);
    emit pointsChanged();
}

void CueSet::removePoint(CuePoint *point)
{
    const qsizetype index = m_points.indexOf(point);
    if (!point || index < 0)
        return;
    removePointAt(static_cast<int>(index));
}

void CueSet::removePointAt(int index)
{
    if (index < 0 || index >= pointCount())
        return;
    CuePoint *point = m_points.takeAt(index);
    point->deleteLater();
    reorderPoints();
    emit pointsChanged();
}

CuePoint *CueSet::pointAt(int index) const
{
    return index >= 0 && index < pointCount() ? m_points.at(index) : nullptr;
}

int CueSet::indexOfPoint(CuePoint *point) const
{
    return static_cast<int>(m_points.indexOf(point));
}

// Stable, so points of equal sort order keep the list order.
void CueSet::reorderPoints()
{
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const CuePoint *a, const CuePoint *b) { return a->sortOrder() < b->sortOrder(); });
    for (int i = 0; i < pointCount(); ++i)
        m_points.at(i)->setSortOrder(i);
}

QList<CuePoint *> CueSet::sortedPoints() const
{
    QList<CuePoint *> sorted = m_points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CuePoint *a, const CuePoint *b) {
        if (a->position() != b->position())
            return a->position() < b->position();
        return tieRank(a) < tieRank(b);
    });
    return sorted;
}

int CueSet::validationIssue() const
{
    int loopStarts = 0;
    int loopEnds = 0;
    const CuePoint *cueIn = nullptr;
    for (const CuePoint *point : m_points) {
        if (point->type() == CuePointType::LoopStart)
            ++loopStarts;
        else if (point->type() == CuePointType::LoopEnd)
            ++loopEnds;
        else if (point->type() == CuePointType::CueIn && (!cueIn || point->position() < cueIn->position()))
            cueIn = point;
    }
    if (loopStarts != loopEnds)
        return UnpairedLoop;

    if (cueIn) {
        for (const CuePoint *point : m_points) {
            if (point->type() == CuePointType::CueOut && point->position() < cueIn->position())
                return CueOutBeforeCueIn;
        }
    }

    bool loopOpen = false;
    for (const CuePoint *point : sortedPoints()) {
        if (point->type() == CuePointType::LoopStart) {
            if (loopOpen)
                return OverlappingLoops;
            loopOpen = true;
        } else if (point->type() == CuePointType::LoopEnd) {
            if (!loopOpen)
                return LoopEndBeforeStart;
            loopOpen = false;
        }
    }
    return NoIssue;
}

QJsonObject CueSet::toJson() const
{
    QJsonArray points;
    for (const CuePoint *point : m_points)
        points.append(point->toJson());
    QJsonObject json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("mediaId"), m_mediaId);
    json.insert(QStringLiteral("name"), m_name);
    json.insert(QStringLiteral("isDefault"), m_isDefault);
    json.insert(QStringLiteral("sortOrder"), m_sortOrder);
    json.insert(QStringLiteral("createdAt"), library::isoText(m_createdAt));
    json.insert(QStringLiteral("updatedAt"), library::isoText(m_updatedAt));
    json.insert(QStringLiteral("points"), points);
    return json;
}

// Points keep their own cueSetId and order; nothing is renumbered.
CueSet *CueSet::fromJson(const QJsonObject &json, QObject *parent)
{
    auto *set = new CueSet(json.value(QStringLiteral("id")).toString(), parent);
    set->m_mediaId = json.value(QStringLiteral("mediaId")).toString();
    set->m_name = json.value(QStringLiteral("name")).toString();
    set->m_isDefault = json.value(QStringLiteral("isDefault")).toBool(false);
    set->m_sortOrder = json.value(QStringLiteral("sortOrder")).toInt(0);
    set->m_createdAt = library::parseIso(json.value(QStringLiteral("createdAt")).toString());
    set->m_updatedAt = library::parseIso(json.value(QStringLiteral("updatedAt")).toString());
    const QJsonArray points = json.value(QStringLiteral("points")).toArray();
    for (const QJsonValue &point : points)
        set->m_points.append(CuePoint::fromJson(point.toObject(), set));
    return set;
}
