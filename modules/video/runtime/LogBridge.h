#pragma once

// Routes the engine's log sink and the media libraries' log into Qt logging
// categories under "hvx.av.", so engine lines reach the console, the log file
// and the crash reporter like every other message.
namespace logbridge {

// Called once at start-up, right after the global message handler is
// installed. Nothing is routed yet: the media engine and its codec layer are
// not part of this build, and the engine log keeps its standard-error sink
// until they are.
void installQtLogBridge();

} // namespace logbridge
