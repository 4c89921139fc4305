#pragma once

#include <QString>

class QJsonObject;

// A named group of outputs that present in step. Every venue has "house".
struct SyncGroup
{
    static constexpr char kHouseId[] = "house";

    QString id;
    QString name;

    // The group every venue has, named "House".
    static SyncGroup house();

    QJsonObject toJson() const;
    // Missing keys read as empty texts.
    static SyncGroup fromJson(const QJsonObject &json);

    friend bool operator==(const SyncGroup &, const SyncGroup &) = default;
};
