#pragma once

#include <QString>

class MediaLibraryManager;

// The gain trim in dB that brings a measured file to -16 LUFS, with the
// operator's offset for the item on top. The loudness correction is capped at
// +12 dB before the offset is added; a positive trim never pushes the true
// peak above -1 dBTP. A loudness of NaN, an infinity or exactly 0 counts as
// not measured (no correction); negative trims are never limited.
double loudnessTrimDb(double integratedLufs, double truePeakDbtp, double offsetDb);

// The trim of a library entry as it is stored now; the offset alone without a
// manager, for an empty id, or for an id that names no entry.
double loudnessTrimDbForEntry(MediaLibraryManager *manager, const QString &mediaEntryId, double offsetDb);
