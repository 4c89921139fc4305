#pragma once

#include <QString>

class QJsonObject;

// The id of the trailing run of cabinets that belong to no section. Only the
// last section of a geometry can be that run.
inline constexpr char kUnassignedRunId[] = "unassigned-cabinets";

// A run of cabinets of an LED surface that canvases and rotations address by
// its role.
struct SurfaceSection
{
    QString id;
    // Empty for the unassigned run.
    QString role;
    // Cabinets along the strip, 0 or more once read.
    int tilesWide = 0;
    // Cabinets high, 1 or more once read.
    int tilesHigh = 1;

    // A new section with a fresh id; the counts are taken as they are.
    static SurfaceSection make(const QString &role, int tilesWide, int tilesHigh);

    QJsonObject toJson() const;
    // An empty or missing id gets a fresh one; the counts are clamped.
    static SurfaceSection fromJson(const QJsonObject &json);

    friend bool operator==(const SurfaceSection &, const SurfaceSection &) = default;
};

bool isUnassignedRun(const SurfaceSection &section);
