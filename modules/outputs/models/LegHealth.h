#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

// How one running leg is doing, as its producer last measured it. The
// variant-map form is how health travels to the user interface; a producer
// may add keys of its own to it, which reading back ignores.
struct LegHealth
{
    bool driven = false;
    std::uint64_t ticks = 0;
    std::uint64_t repeats = 0;
    std::uint64_t drops = 0;
    // -1 while a driven leg has no measurement.
    double jitterMs = 0.0;
    // "Off" when not driven, "Unmeasured" before a measurement.
    QString lockStateName = QStringLiteral("Off");
    double leadMs = 0.0;
    double selectMs = 0.0;
    std::int32_t ringFrames = 0;
    std::uint64_t ringBytes = 0;
    double trimShortfallMs = 0.0;
    double driftPpm = 0.0;
    bool clockSource = false;
    QString ringError;

    // An output nobody drives.
    static LegHealth undriven();
    // A driven leg before anything was measured.
    static LegHealth unmeasured();

    // One key per field, named as the field.
    QVariantMap toVariantMap() const;
    // Missing keys read as false, 0 or empty, "lockStateName" as "Off": an
    // empty map is undriven().
    static LegHealth fromVariantMap(const QVariantMap &map);

    friend bool operator==(const LegHealth &, const LegHealth &) = default;
};
