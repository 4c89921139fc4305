#pragma once

#include <QString>

#include <string>
#include <utility>

// The group a production is composed for: "house" when empty.
QString productionGroup(const QString &group);

// The key of one production, a canvas composed for one sync group: the
// canvas id, "#" and the group ("house" when empty), in UTF-8. Empty for an
// empty canvas id. Group ids hold no "#"; canvas ids may.
std::string productionKey(const QString &canvasId, const QString &group);

// The canvas id and the group of a key; only the last "#" separates them. A
// key without one (or with it first) is all canvas id, in "house".
std::pair<QString, QString> splitProductionKey(const std::string &key);
