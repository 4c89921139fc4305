#include "engine/devices/HeldAudioDevices.h"

#include "engine/devices/DeviceId.h"
#include "engine/rt/RtGuard.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace devices {

namespace {

struct HeldTable {
    std::mutex mutex;
    std::map<std::string, int, std::less<>> counts;
    // Holds that end once their stream has closed elsewhere.
    std::vector<std::pair<std::string, std::function<bool()>>> untilReleased;
};

HeldTable &table()
{
    // Never destroyed: a conditional hold may be looked up from any thread
    // until the process ends.
    static auto *held = new HeldTable();
    return *held;
}

void releaseLocked(HeldTable &held, std::string_view id)
{
    auto it = held.counts.find(id);
    if (it == held.counts.end())
        return;
    if (--it->second <= 0)
        held.counts.erase(it);
}

// Ends the conditional holds whose streams have closed. Under the table's
// mutex.
void reapLocked(HeldTable &held)
{
    for (auto it = held.untilReleased.begin(); it != held.untilReleased.end();) {
        if (it->second()) {
            releaseLocked(held, it->first);
            it = held.untilReleased.erase(it);
        } else {
            ++it;
        }
    }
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
    releaseLocked(held, id);
}

void releaseAudioDeviceWhen(std::string_view id, std::function<bool()> released)
{
    rt::assertNotInRtSection("devices::releaseAudioDeviceWhen");
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    if (held.counts.find(id) == held.counts.end())
        return;
    if (!released) {
        releaseLocked(held, id);
        return;
    }
    held.untilReleased.emplace_back(std::string(id), std::move(released));
    reapLocked(held);
}

bool isAudioDeviceHeld(std::string_view id)
{
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    reapLocked(held);
    return held.counts.find(id) != held.counts.end();
}

bool isAnyAudioDeviceHeld(AudioApi api)
{
    std::string prefix(apiPrefix(api));
    prefix += ':';
    HeldTable &held = table();
    std::lock_guard lock(held.mutex);
    reapLocked(held);
    auto it = held.counts.lower_bound(prefix);
    return it != held.counts.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

} // namespace devices
