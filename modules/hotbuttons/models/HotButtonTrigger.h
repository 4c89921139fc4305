#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One external-control action that a hot button fires at one moment of its
// run. A value; a button keeps an ordered list of them, and the triggers of
// one moment fire in that order.
struct HotButtonTrigger
{
    // Nothing outside these three is ever stored: every path that sets a
    // fire point clamps or replaces it.
    enum FireAt { OnPress = 0, OnMediaEnd = 1, OnStop = 2 };

    QString id;
    FireAt fireAt = OnPress;
    // Empty while no action is chosen.
    QString actionId;
    QVariantMap params;

    // "id", "fireAt", "actionId", "params".
    QJsonObject toJson() const;
    // A fire point outside 0 to 2 reads as on press.
    static HotButtonTrigger fromJson(const QJsonObject &json);

    // Values outside the three moments become the nearest one.
    static FireAt clampedFireAt(int fireAt);

    friend bool operator==(const HotButtonTrigger &, const HotButtonTrigger &) = default;
};

Q_DECLARE_METATYPE(HotButtonTrigger)
