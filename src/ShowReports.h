#pragma once

#include "engine/timeline/PresentedSpan.h"
#include "modules/core/playback/PlaybackEvent.h"

#include <cstdint>

class CanvasContent;
class HotButtonManager;
class QObject;

namespace clk {
class ClockService;
}
namespace show {
class Show;
}

// What really reached an output, delivered to the features that started
// it: the spans of audio the show reports and of pictures the canvases
// presented, for proof of play and the remaining-time displays.
namespace show_reports {

// Media range copied; the presentation times in UTC milliseconds through the
// media clock as it maps now; an end kind outside 0 to 5 becomes 6.
PlaybackSpan toPlaybackSpan(const timeline::PresentedSpan &span, const clk::ClockService &clock, std::int64_t utcNowMs);

// Every audio span the show reports reaches the hot-button core (with an
// empty canvas id), on the show thread. Spans are dropped while the show
// has no media clock or once the core is gone. Either argument may be null.
void connectAudioSpans(show::Show *show, HotButtonManager *hotButtons);

// What the canvases presented: every video span reaches the hot-button core
// (with its canvas id) on the show thread, converted on `clock`, dropped
// without one or once the core is gone; every presented picture's position
// reaches the hot-button manager in the thread of `context`. Sequence and
// perimeter cores join here once they exist. Any argument may be null.
void connectVideoReports(QObject *context, CanvasContent *content, const clk::ClockService *clock, show::Show *show,
                         HotButtonManager *hotButtons);

} // namespace show_reports
