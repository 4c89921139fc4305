#pragma once

// The video engine's records of its sources; only the engine's own files
// include this.

#include "engine/videoengine/FanoutSink.h"
#include "engine/videoengine/VideoSource.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rt {
class SpscRing;
}

namespace engine {

class VideoEngine;

// A change to a decoding source, run while no decode worker pumps it.
using SourceWork = std::function<void(videoengine::VideoSource &)>;

// What the decode side publishes for one entry. Only the engine's work items
// write the plain fields, one at a time (the decode pool serialises them);
// the show thread reads `generation` and learns the rest from reports.
struct DecodeTrack
{
    std::atomic<std::int64_t> generation{0}; // the cue the decoder is on
    std::int64_t cuePositionNs = -1;
    std::int64_t endNs = 0; // clock time at which playback ends
    bool endKnown = false;
    std::int64_t pausedAtNs = 0;
};

// Lets the show thread call off an open in flight.
struct OpenTicket
{
    std::atomic<bool> cancelled{false};
};

struct OpenResult
{
    std::shared_ptr<videoengine::FanoutSink> sink;
    // Declared after the sink, so it goes first: it holds the sink.
    std::unique_ptr<videoengine::VideoSource> source;
    QString error; // empty on success
};

// The way back to the engine for threads that may outlive it (an open
// thread left behind, a decode worker): every report goes through here and
// is dropped once the engine is gone.
struct EngineLink
{
    std::mutex mutex;
    VideoEngine *engine = nullptr;
    // Reports in the order posted, read on the engine's thread.
    std::deque<std::function<void(VideoEngine &)>> reports;
    bool wakePending = false;

    // Queues `report` on the engine's thread.
    void post(std::function<void(VideoEngine &)> report);
};

// One file source, or the idle clip.
struct SourceEntry
{
    std::unique_ptr<videoengine::VideoSource> source;
    std::shared_ptr<videoengine::FanoutSink> sink;
    QString label;
    std::string path; // the file it reads, for the decode pool's warnings
    QString lastError;
    bool opening = false;
    std::vector<SourceWork> deferred;
    std::int64_t deferredBeforeStart = 0;
    std::int64_t cueGeneration = 0;
    std::shared_ptr<DecodeTrack> track;
    std::shared_ptr<OpenTicket> openTicket;
    std::vector<rt::SpscRing *> audioRings;
    std::shared_ptr<std::int64_t> pendingStart;
    bool awaitingFirstFrame = false;
    bool inDecodePool = false;
    bool started = false;
    bool paused = false;
    bool still = false;
    std::uint64_t restartsSeen = 0;
    bool endReported = false;
    bool holdAtEnd = false;
    std::uint64_t serial = 0;
    bool pictureEndingSent = false;
    bool fresh = false;
    bool standby = false;
    bool audioOn = false;
    bool held = false;
    std::int64_t audioStopAtNs = 0;
    std::int64_t audioHoldUntilNs = 0;
    bool pauseOnStart = false;
    std::int64_t resumeAtNs = 0;
    std::int64_t cueTargetNs = 0;
    bool cuePending = false;
    bool ready = false;
    // Whether the opened source decodes sound; fixed when the open completes
    // (the source itself is the decode workers' from then on).
    bool audioDecoderOpen = false;
    // Its playback was reported ended because decoding failed.
    bool endedByFailure = false;
};

} // namespace engine
