#include "modules/video/runtime/GpuLoadMeter.h"

#include <algorithm>

namespace video {
namespace {
constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kStaleNs = 2 * kSecondNs;
constexpr std::int64_t kPeakWindowNs = 5 * kSecondNs;
} // namespace

std::uint64_t GpuLoadMeter::addSource(std::string name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t id = m_nextId++;
    m_sources[id] = Source{std::move(name), {}};
    return id;
}

void GpuLoadMeter::removeSource(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources.erase(id);
}

void GpuLoadMeter::report(std::uint64_t id, double gpuSeconds, std::int64_t atNs)
{
    if (!(gpuSeconds > 0.0))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_sources.find(id);
    if (found == m_sources.end())
        return;
    std::deque<Sample> &samples = found->second.samples;
    samples.push_back({atNs, gpuSeconds * 1000.0});
    while (!samples.empty() && samples.front().sampledAtNs <= atNs - kPeakWindowNs)
        samples.pop_front();
}

GpuLoadMeter::LoadSnapshot GpuLoadMeter::snapshot(std::int64_t nowNs) const
{
    LoadSnapshot result;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &[id, source] : m_sources) {
        (void)id;
        if (source.samples.empty() || source.samples.back().sampledAtNs <= nowNs - kStaleNs)
            continue;
        double peak = 0.0;
        double sum = 0.0;
        int count = 0;
        for (const Sample &sample : source.samples) {
            if (sample.sampledAtNs > nowNs - kPeakWindowNs)
                peak = std::max(peak, sample.gpuMs);
            if (sample.sampledAtNs > nowNs - kSecondNs && sample.sampledAtNs <= nowNs) {
                sum += sample.gpuMs;
                ++count;
            }
        }
        result.busy += sum / 1000.0;
        result.rows.push_back({source.name, count > 0 ? sum / count : 0.0, peak, double(count)});
    }
    std::sort(result.rows.begin(), result.rows.end(),
              [](const Row &a, const Row &b) { return a.meanMs > b.meanMs; });
    return result;
}

} // namespace video
