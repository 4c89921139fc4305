#pragma once

#include "modules/outputs/models/Cabinet.h"
#include "modules/outputs/models/SurfaceSection.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QJsonObject;

// The shape of an LED surface: identical cabinets in sections laid left to
// right, each starting at the top edge; the strip is as tall as its tallest
// section. Every measure is recomputed from the fields, so a geometry can be
// copied and edited freely.
//
// Sizes come from the editor and from stored JSON without bounds, so the
// arithmetic is done in 64 bits: a measure in pixels that does not fit a
// 32-bit int gives the neutral answer (an invalid size, a null rectangle)
// instead of a wrapped one, and sums of cabinets stop at the int maximum.
struct SurfaceGeometry
{
    Cabinet cabinet;
    QList<SurfaceSection> sections;

    // A cabinet size of at least one pixel and at least one section.
    bool isCabinetConfigured() const;
    // The whole strip in pixels; QSize(-1, -1) when not configured.
    QSize resolution() const;
    // Cabinets along the strip, the unassigned run included.
    int lengthCabinets() const;
    // One section in strip pixels; a null rectangle for a section of no
    // width, an index out of range or an unconfigured cabinet.
    QRect sectionRectPx(int index) const;
    // Cabinets to the left of the section; 0 out of range.
    int sectionOriginCabinets(int index) const;
    double lengthMm() const;
    double sectionOriginMm(int index) const;
    // -1 when none; an empty id finds nothing.
    int indexOfId(const QString &id) const;
    // -1 when none; an empty role finds the first section without one.
    int indexOfRole(const QString &role) const;

    QJsonObject toJson() const;
    static SurfaceGeometry fromJson(const QJsonObject &json);

    friend bool operator==(const SurfaceGeometry &, const SurfaceGeometry &) = default;
};
