#pragma once

#include <QString>

class QJsonObject;

// One cable from a canvas or an audio bus to a physical output.
struct Leg
{
    QString physicalOutputId;
    bool enabled = true;
    // How a picture of another size is fitted: 0 native, 1 fit, 2 fill.
    // Bus legs carry it unused.
    int fitMode = 0;

    // {"physicalOutputId", "enabled", "fitMode"}.
    QJsonObject toJson() const;
    // Missing or mistyped keys read as an empty id, enabled and 0.
    static Leg fromJson(const QJsonObject &json);

    friend bool operator==(const Leg &, const Leg &) = default;
};
