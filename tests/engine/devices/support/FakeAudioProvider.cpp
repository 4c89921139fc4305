#include "tests/engine/devices/support/FakeAudioProvider.h"

#include "engine/devices/DeviceId.h"
#include "engine/devices/EventThread.h"

#include <algorithm>
#include <utility>

namespace testsupport {

devices::AudioDevice makeAudioDevice(devices::AudioApi api, std::string_view nativeId, std::string name, int channels,
                                     int sampleRateHz)
{
    devices::AudioDevice device;
    device.id = devices::makeDeviceId(api, nativeId);
    device.name = name.empty() ? std::string(nativeId) : std::move(name);
    device.api = api;
    device.channels = channels;
    device.sampleRate = sampleRateHz;
    return device;
}

FakeAudioProvider::FakeAudioProvider(std::vector<devices::AudioDevice> devices)
    : m_devices(std::move(devices))
    , m_guard(std::make_shared<devices::CallbackGuard>())
{
}

FakeAudioProvider::~FakeAudioProvider()
{
    std::lock_guard lock(m_guard->mutex);
    m_guard->alive = false;
    m_handler = {};
}

std::vector<devices::AudioDevice> FakeAudioProvider::enumerate() const
{
    std::lock_guard lock(m_mutex);
    ++m_enumerateCalls;
    return m_devices;
}

void FakeAudioProvider::setChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_guard->mutex);
    m_handler = std::move(handler);
}

void FakeAudioProvider::addDevice(devices::AudioDevice device)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&](const devices::AudioDevice &known) { return known.id == device.id; });
        if (it != m_devices.end())
            *it = std::move(device);
        else
            m_devices.push_back(std::move(device));
    }
    changed();
}

bool FakeAudioProvider::removeDevice(std::string_view id)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&](const devices::AudioDevice &known) { return known.id == id; });
        if (it == m_devices.end())
            return false;
        m_devices.erase(it);
    }
    changed();
    return true;
}

template <typename Edit>
bool FakeAudioProvider::editDevice(std::string_view id, Edit edit)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&](const devices::AudioDevice &known) { return known.id == id; });
        if (it == m_devices.end())
            return false;
        edit(*it);
    }
    changed();
    return true;
}

bool FakeAudioProvider::renameDevice(std::string_view id, std::string name)
{
    return editDevice(id, [&](devices::AudioDevice &device) { device.name = std::move(name); });
}

bool FakeAudioProvider::setSampleRate(std::string_view id, int sampleRateHz)
{
    return editDevice(id, [&](devices::AudioDevice &device) { device.sampleRate = sampleRateHz; });
}

bool FakeAudioProvider::setChannels(std::string_view id, int channels)
{
    return editDevice(id, [&](devices::AudioDevice &device) { device.channels = channels; });
}

void FakeAudioProvider::setDevices(std::vector<devices::AudioDevice> devices)
{
    {
        std::lock_guard lock(m_mutex);
        m_devices = std::move(devices);
    }
    changed();
}

void FakeAudioProvider::setAutoNotify(bool on)
{
    std::lock_guard lock(m_mutex);
    m_autoNotify = on;
}

void FakeAudioProvider::deliverOn(devices::EventThread *thread)
{
    std::lock_guard lock(m_mutex);
    m_thread = thread;
}

void FakeAudioProvider::changed()
{
    bool notify = false;
    {
        std::lock_guard lock(m_mutex);
        notify = m_autoNotify;
    }
    if (notify)
        notifyChange();
}

void FakeAudioProvider::notifyChange()
{
    devices::EventThread *thread = nullptr;
    {
        std::lock_guard lock(m_mutex);
        thread = m_thread;
    }
    if (!thread) {
        callHandler();
        return;
    }
    thread->post([this, guard = m_guard] {
        std::lock_guard lock(guard->mutex);
        if (guard->alive && m_handler)
            m_handler();
    });
}

void FakeAudioProvider::callHandler()
{
    std::lock_guard lock(m_guard->mutex);
    if (m_guard->alive && m_handler)
        m_handler();
}

int FakeAudioProvider::enumerateCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_enumerateCalls;
}

bool FakeAudioProvider::hasChangeHandler() const
{
    std::lock_guard lock(m_guard->mutex);
    return static_cast<bool>(m_handler);
}

} // namespace testsupport
