#pragma once

// Keeps the displays from sleeping while at least one full-screen output
// window is visible. GUI thread only.
namespace video {

// Adds a holder; the first one asks the system to keep the displays awake.
void holdDisplayAwake();
// Removes a holder (never below none); the last one lets the displays sleep.
void releaseDisplayAwake();
int displayAwakeHolders();
// The id of the system's keep-awake request; 0 when none is held.
unsigned displayAwakeAssertionId();
// Whether the system itself lists this process's keep-awake request.
bool displayAwakeReportedByOs();

} // namespace video
