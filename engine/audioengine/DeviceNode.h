#pragma once

#include "engine/audioengine/BusMixer.h"
#include "engine/audioengine/DeviceBackend.h"
#include "engine/audioengine/DeviceDiscipline.h"
#include "engine/audioengine/DriftResampler.h"
#include "engine/audioengine/Engine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace audioengine {

// A route remembered for a virtual endpoint whose output leg is detached.
struct Engine::ParkedRoute
{
    int bus = -1;
    int pair = 0;
    // Every route of the bus went here or to the silent device.
    bool exclusive = false;
};

// One place the engine sends audio: a hardware device, a virtual endpoint or
// the silent device. The control thread changes it; its own callback (or the
// pacer, or a leg) reads it, and fields other threads read are atomics.
struct alignas(64) Engine::DeviceNode
{
    enum Kind : std::uint8_t { Hardware = 0, VirtualEndpoint = 1 };
    static constexpr int kClosed = 0;
    static constexpr int kRunning = 4;

    // As configured.
    std::string id;
    int channelCount = 2;
    std::vector<std::pair<int, std::vector<std::string>>> channelMap;
    std::string fallbackId;
    std::uint8_t kind = Hardware;
    int configuredSampleRate = 0;
    std::int64_t outputLeadNs = 0;

    // As opened.
    std::string endpointId;
    std::string endpointName;
    int endpointChannels = 2;
    int endpointSampleRate = kSilentSampleRate;
    std::unique_ptr<DeviceBackend> backend;
    std::unique_ptr<BusMixer> mixer;
    // The bus of each mixer input, in input order; a bus on two pairs is
    // listed twice.
    std::vector<int> buses;
    std::atomic<int> sampleRate{kSilentSampleRate};
    int index = -1;
    bool open = false;
    int kindInEffect = Hardware;
    std::atomic<std::int64_t> leadNs{0};
    int maxFrames = 4096;

    // Render counters: device frames delivered, and frames mixed.
    std::atomic<int> lastBlockFrames{0};
    std::atomic<std::int64_t> framesPulled{0};
    std::atomic<std::int64_t> framesRendered{0};

    // The render gate of a virtual endpoint. Both sides store, then load the
    // other side's word, so every access is sequentially consistent.
    std::atomic<bool> gateOpen{false};
    std::atomic<std::uint32_t> gateClosures{0};
    std::atomic<std::uint64_t> rendersBegun{0};
    std::atomic<std::uint64_t> rendersEnded{0};
    // How the spans of a virtual endpoint's pulls follow each other: written
    // by the one leg that pulls, read by anyone.
    std::atomic<std::uint64_t> spans{0};
    std::atomic<std::uint64_t> discontinuities{0};
    std::atomic<std::int64_t> lastSpanEndNs{0};
    std::atomic<bool> hasLastSpan{false};

    // Callback statistics.
    std::atomic<std::uint64_t> callbacks{0};
    // The backend's late callbacks, copied by the control thread (which owns
    // the backend) for readers on other threads.
    std::atomic<std::int64_t> lateCallbacks{0};
    std::atomic<std::int64_t> intervalCount{0};
    std::atomic<std::int64_t> intervalSumNs{0};
    std::atomic<std::int64_t> meanIntervalNs{0};
    std::atomic<std::int64_t> maxJitterNs{0};
    std::int64_t lastCallbackNs = 0;
    bool hasLastCallback = false;
    // Counts one callback at `nowNs` and updates the interval statistics.
    // Real-time safe: atomics only.
    void noteCallback(std::int64_t nowNs);

    // Status published to other threads: 0 closed, 4 running.
    std::atomic<int> status{kClosed};
    std::atomic<std::int64_t> statusSinceNs{0};
    std::atomic<std::uint64_t> statusGeneration{0};

    // The media clock's audio anchor as this node last read it.
    std::int64_t anchorMediaNs = 0;
    std::int64_t anchorFrames = 0;
    int anchorRate = 0;
    bool anchorValid = false;

    // Drift correction.
    std::unique_ptr<DeviceDiscipline> discipline;
    std::unique_ptr<DriftResampler> resampler;
    std::vector<float> scratch;
    std::atomic<std::int64_t> ratioPpb{1'000'000'000};
    std::atomic<std::uint64_t> correctedBlocks{0};
    std::int64_t timeMapGeneration = -1;
    bool resetDiscipline = true;

    bool transportAttached = false;
    std::vector<ParkedRoute> parked;

    // Back to an unconfigured node at `position`; the backend object stays.
    void resetConfiguration(int position);
    void configureFrom(const EngineDevice &device);
    // The id events and logs name: the configured id, else the endpoint's.
    const std::string &displayId() const { return id.empty() ? endpointId : id; }
};

} // namespace audioengine
