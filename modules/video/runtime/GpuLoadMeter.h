#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace video {

// One process-wide account of GPU time: windows and compositors report the
// GPU time of each frame they render, and a snapshot turns the last seconds
// of reports into how busy the GPU was. Every operation takes the meter's
// lock; reports come from render threads, snapshots from the GUI thread.
class GpuLoadMeter
{
public:
    struct Sample
    {
        std::int64_t sampledAtNs = 0; // steady clock
        double gpuMs = 0.0;
    };

    struct Source
    {
        std::string name;
        std::deque<Sample> samples; // in report order
    };

    struct Row
    {
        std::string name;
        double meanMs = 0.0;  // mean GPU ms per frame over the last second
        double peakMs = 0.0;  // largest GPU ms of one frame over the last 5 s
        double frames = 0.0;  // frames measured in the last second
    };

    struct LoadSnapshot
    {
        // GPU-busy fraction of the last second summed over the active
        // sources; above 1.0 when their work overlaps.
        double busy = 0.0;
        std::vector<Row> rows; // heaviest mean first
    };

    // A new source with no samples; ids start at 1 and are never reused.
    std::uint64_t addSource(std::string name);
    void removeSource(std::uint64_t id);

    // One frame's GPU time. Times of 0 or less (not measured) and unknown
    // ids are ignored; samples older than 5 s before this one age out.
    void report(std::uint64_t id, double gpuSeconds, std::int64_t atNs);

    // Sources whose newest sample is 2 s old or more are left out.
    LoadSnapshot snapshot(std::int64_t nowNs) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Source> m_sources;
    std::uint64_t m_nextId = 1;
};

using LoadSnapshot = GpuLoadMeter::LoadSnapshot;

} // namespace video
