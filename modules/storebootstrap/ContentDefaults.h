#pragma once

class QSqlDatabase;

// Fills the content tables that are still empty with what a new store needs to
// open into a usable console: the hot-button grid with page 1, the default and
// the pre-fade-listen bus, and the sequences' default fade. Writes through the
// feature repositories, so the rows look like any saved later. All or
// nothing: true when everything needed was written and committed, or nothing
// was needed; on false the store is as it was.
bool seedContentDefaults(QSqlDatabase &arena);
