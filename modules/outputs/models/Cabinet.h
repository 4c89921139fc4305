#pragma once

class QJsonObject;

// One LED cabinet of a surface: every cabinet of a surface is the same.
struct Cabinet
{
    int pixelW = 0;
    int pixelH = 0;
    // Distance from one pixel to the next; 0 when not given.
    double pitchMm = 0.0;

    QJsonObject toJson() const;
    // Missing keys read as 0; nothing is clamped.
    static Cabinet fromJson(const QJsonObject &json);

    friend bool operator==(const Cabinet &, const Cabinet &) = default;
};
