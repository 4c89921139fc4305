// The engine's idle cost: started on the silent device with 32 buses and no
// sources, it should cost next to nothing. Prints the process's processor
// time over the wall time as per cent of one core, the headline last.
//
// Usage: hvx_bench_engine_idle [seconds]   (default 20)

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/Engine.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/Provider.h"
#include "engine/devices/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace {

// A machine without audio devices.
class NoAudioDevices final : public devices::Provider<devices::AudioDevice>
{
public:
    std::vector<devices::AudioDevice> enumerate() const override { return {}; }
    void setChangeHandler(std::function<void()>) override {}
};

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }

    devices::Registry<devices::AudioDevice> registry(std::make_unique<NoAudioDevices>());
    audioengine::AudioEndpoints endpoints(&registry);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    audioengine::Engine engine(options);

    audioengine::EngineConfig config;
    for (int i = 0; i < 32; ++i)
        config.buses.push_back({"bus" + std::to_string(i)});
    if (!engine.start(config)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    engine.stop();

    std::printf("measured %.1f s wall, %.3f s processor time\n", wall, cpu);
    std::printf("idle engine on silent device, per cent of one core: %.2f\n", cpu / wall * 100.0);
    return 0;
}
