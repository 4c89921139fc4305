#pragma once

#include "engine/video/LiveInputState.h"
#include "engine/videoengine/Deinterlace.h"

#include <QList>
#include <QString>

#include <cstdint>

// Whether a live input's frame rate fits the rate a canvas presents at:
// when neither rate is a whole multiple of the other, frames are dropped or
// repeated at a regular period, which the streams strip warns about.
struct RateCheck
{
    bool warn = false;
    // The canvas presents faster than the feed: frames are repeated.
    bool repeats = false;
    // A frame is repeated or dropped every `period` frames.
    std::int32_t period = 0;
    double feed = 0;
    double wall = 0;
};

// A canvas as the rate warning compares it: its presentation cadence as a
// rational rate.
struct CanvasCadence
{
    bool enabled = false;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
};

// Frames per second the input feeds the canvas: an interlaced input shown
// field by field (auto, bob) feeds twice its frame rate. 0 without a frame
// period.
double feedRateHz(const engine::LiveInputStats &stats, videoengine::Deinterlace deinterlace);
RateCheck checkRate(double feed, double wall);
// The operator's text for a check that warns; empty for one that does not.
QString rateWarningText(const RateCheck &check);
// The warning of the first enabled canvas, in the order given, whose cadence
// the feed does not fit; canvases without a cadence are skipped.
QString streamRateWarningText(double feedHz, const QList<CanvasCadence> &canvases);
