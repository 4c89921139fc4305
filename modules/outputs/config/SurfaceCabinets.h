#pragma once

#include "modules/outputs/models/SurfaceGeometry.h"

// A surface's size in cabinets. Cabinets that belong to no section are kept
// as a trailing unassigned run, which these helpers read and rewrite.

// Sections without the trailing unassigned run.
int assignedSectionCount(const SurfaceGeometry &geometry);
// A copy without the trailing unassigned run.
SurfaceGeometry assignedGeometry(const SurfaceGeometry &geometry);
// Cabinets along the strip, the run included.
int cabinetsWide(const SurfaceGeometry &geometry);
// The run's height when there is one, else the tallest section (at least 1).
int cabinetsHigh(const SurfaceGeometry &geometry);
// Cabinets in all sections, the run included; stops at the int maximum.
int cabinetCount(const SurfaceGeometry &geometry);
// Rewrites the run so the surface is `wide` cabinets long and `high` tall.
// Sections are never shortened or removed, and the surface is never lower
// than its tallest section.
void setSurfaceCabinets(SurfaceGeometry &geometry, int wide, int high);
