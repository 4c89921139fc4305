#include "engine/devices/HeldAudioDevices.h"

#include "engine/devices/DeviceId.h"
#include "engine/rt/RtGuard.h"

#include <map>
#include <mutex>

namespace devices {

namespace {

struct HeldTable {
    std::mutex mutex;
    std::map<std::string, int, std::less<>> counts;
};

HeldTable &table()
{
    static HeldTable held;
    return held;
}

} // namespace

void holdAudioDevice(std::string_view id)
{
    rt::assertNotInRtSection("devices::holdAudioDevice");
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    auto it = held.counts.find(id);
    if (it == held.counts.end())
        held.counts.emplace(std::string(id), 1);
    else
        ++it->second;
}

void releaseAudioDevice(std::string_view id)
{
    rt::assertNotInRtSection("devices::releaseAudioDevice");
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    auto it = held.counts.find(id);
    if (it == held.counts.end())
        return;
    if (--it->second <= 0)
        held.counts.erase(it);
}

bool isAudioDeviceHeld(std::string_view id)
{
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    return held.counts.find(id) != held.counts.end();
}

bool isAnyAudioDeviceHeld(AudioApi api)
{
    std::string prefix(apiPrefix(api));
    prefix += ':';
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    auto it = held.counts.lower_bound(prefix);
    return it != held.counts.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

} // namespace devices
