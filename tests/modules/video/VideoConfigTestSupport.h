#pragma once

#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/video/models/CanvasData.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <utility>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace video_test {

// Sections as (id, tiles wide); the id doubles as the role.
struct SectionSpec
{
    QString id;
    int tilesWide = 1;
    QString role = id;
};

inline SurfaceOutput surface(const QString &id, const QList<SectionSpec> &sections, Cabinet cabinet = {100, 50, 5.0},
                             std::optional<SurfaceMapping> fold = std::nullopt)
{
    SurfaceOutput out;
    out.outputId = id;
    out.label = id + QStringLiteral(" label");
    out.parameterisation = 1;
    out.geometry.cabinet = cabinet;
    for (const SectionSpec &spec : sections)
        out.geometry.sections.append(SurfaceSection{spec.id, spec.role, spec.tilesWide, 1});
    out.fold = std::move(fold);
    return out;
}

inline SurfaceMapping fold(int perRow, int rows, int rasterW = 0, int rasterH = 0)
{
    SurfaceMapping mapping;
    mapping.cabinetsPerRow = perRow;
    mapping.rows = rows;
    mapping.rasterW = rasterW;
    mapping.rasterH = rasterH;
    return mapping;
}

template <typename T>
T plainOutput(const QString &id, bool present = false)
{
    T out;
    out.outputId = id;
    out.label = id + QStringLiteral(" label");
    out.present = present;
    return out;
}

// Every signal of a canvas, by name, in the order emitted.
inline void recordSignals(CanvasData *canvas, QStringList *log)
{
    const auto record = [canvas, log](const char *name, auto signal) {
        QObject::connect(canvas, signal, canvas, [log, name] { *log << QLatin1String(name); });
    };
    record("nameChanged", &CanvasData::nameChanged);
    record("parameterisationChanged", &CanvasData::parameterisationChanged);
    record("geometryChanged", &CanvasData::geometryChanged);
    record("shapeChanged", &CanvasData::shapeChanged);
    record("mappingChanged", &CanvasData::mappingChanged);
    record("connectedChanged", &CanvasData::connectedChanged);
    record("showChanged", &CanvasData::showChanged);
    record("enabledChanged", &CanvasData::enabledChanged);
    record("alwaysOnTopChanged", &CanvasData::alwaysOnTopChanged);
    record("fitModeChanged", &CanvasData::fitModeChanged);
    record("idleContentChanged", &CanvasData::idleContentChanged);
    record("legsChanged", &CanvasData::legsChanged);
    record("resolutionChanged", &CanvasData::resolutionChanged);
    record("transitionChanged", &CanvasData::transitionChanged);
    record("configChanged", &CanvasData::configChanged);
}

inline CanvasIdleContent idleOf(int kind, const QString &mediaEntryId = {})
{
    CanvasIdleContent idle;
    idle.kind = kind;
    idle.mediaEntryId = mediaEntryId;
    return idle;
}

inline Leg leg(const QString &outputId, bool enabled = true, int fitMode = 0)
{
    return Leg{outputId, enabled, fitMode};
}

} // namespace video_test
