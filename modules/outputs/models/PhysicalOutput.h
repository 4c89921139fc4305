#pragma once

#include "engine/clk/Rational.h"
#include "modules/outputs/models/OutputKind.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QJsonObject;

// The largest delay an output may be given either way. Larger offsets are
// typing errors, and every deadline that adds one must stay in range.
inline constexpr std::int64_t kMaxLatencyOffsetNs = 60'000'000'000;

// A latency offset read as a JSON number: truncated toward zero, clamped to
// the largest delay either way; a value that is not finite reads as 0.
std::int64_t latencyOffsetFromDouble(double value);

// One thing a picture or sound finally leaves through: a screen, an LED
// surface, an NDI sender or an audio device. A plain value; each kind adds
// its own fields and its own part of the JSON form.
class PhysicalOutput
{
public:
    virtual ~PhysicalOutput();

    virtual OutputKind kind() const = 0;
    // 0 picture only, 1 sound only, 2 both.
    virtual int ports() const = 0;
    // The pixel size the output wants to be fed at; none by default.
    virtual std::optional<QSize> nativeRaster() const;
    // The rate the output presents at; none by default.
    virtual std::optional<clk::Rational> nativeRate() const;
    // A copy of the same class with every field, `present` included.
    virtual std::unique_ptr<PhysicalOutput> clone() const = 0;
    // Adds or reads the kind's own sub-object of the JSON form.
    virtual void writeExtra(QJsonObject &json) const = 0;
    virtual void readExtra(const QJsonObject &json) = 0;
    // Compares the kind's own fields; only asked when both kinds are equal.
    virtual bool equalsExtra(const PhysicalOutput &other) const = 0;

    // The JSON form; `present` is run-time state and never written.
    QJsonObject toJson() const;
    // Same kind and same fields, the kind's own included.
    bool sameAs(const PhysicalOutput &other) const;

    QString outputId;
    QString label;
    // Where the hardware is found; its meaning belongs to the kind.
    QString address;
    bool present = false;
    std::int64_t latencyOffsetNs = 0;
    QString syncGroupId = QStringLiteral("house");

protected:
    PhysicalOutput() = default;
    PhysicalOutput(const PhysicalOutput &) = default;
    PhysicalOutput &operator=(const PhysicalOutput &) = default;
};
