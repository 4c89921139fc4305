#include "engine/audioengine/RtAudioBackend.h"

#include "engine/audioengine/RtAudioAdapter.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/DeviceId.h"
#include "engine/devices/HeldAudioDevices.h"
#include "engine/devices/Registry.h"
#include "engine/logging/Log.h"
#include "engine/rt/SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <mutex>
#include <thread>
#include <vector>

namespace audioengine {

std::atomic<int> asioStreamsOpen{0};

namespace {

constexpr std::string_view kAsioPrefix = "asio:";

// How long close() and stop() give RtAudio to finish closing a JACK stream
// it is closing itself, before closing it from here.
constexpr auto kSelfCloseWait = std::chrono::seconds(1);
constexpr std::int64_t kJackSilenceNs = 500'000'000;

constexpr auto kJackClosingWait = std::chrono::milliseconds(500);

// When a JACK server goes, the audio library closes our client on a thread of
// its own, and libjack deadlocks if another client of this process opens or
// closes meanwhile. Lost JACK streams are noted here until their close has
// finished, and nothing of ours opens a JACK client before then.
struct JackClosings {
    std::mutex mutex;
    std::vector<const RtAudioAdapter *> closing;
    // Instances still closing when we gave up waiting: closing the client a
    // second time (or destroying the instance under that thread) deadlocks
    // or crashes libjack, so they are kept for the life of the process.
    std::vector<std::unique_ptr<RtAudioAdapter>> kept;
};

JackClosings &jackClosings()
{
    static auto *closings = new JackClosings();
    return *closings;
}

void noteJackClosing(const RtAudioAdapter *instance)
{
    JackClosings &closings = jackClosings();
    std::lock_guard lock(closings.mutex);
    if (std::find(closings.closing.begin(), closings.closing.end(), instance) == closings.closing.end())
        closings.closing.push_back(instance);
}

void forgetJackClosing(const RtAudioAdapter *instance)
{
    JackClosings &closings = jackClosings();
    std::lock_guard lock(closings.mutex);
    std::erase(closings.closing, instance);
}

void keepForever(std::unique_ptr<RtAudioAdapter> instance)
{
    JackClosings &closings = jackClosings();
    std::lock_guard lock(closings.mutex);
    closings.kept.push_back(std::move(instance));
}

// True once no noted JACK client is still closing; waits a little for one.
bool awaitJackClosings()
{
    const auto until = std::chrono::steady_clock::now() + kJackClosingWait;
    for (;;) {
        {
            JackClosings &closings = jackClosings();
            std::lock_guard lock(closings.mutex);
            std::erase_if(closings.closing, [](const RtAudioAdapter *instance) { return !instance->isStreamOpen(); });
            if (closings.closing.empty())
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// The RtAudio API that serves a backend prefix on this platform;
// UNSPECIFIED when none does (ids made on other machines).
RtAudio::Api rtApiServing(devices::AudioApi api)
{
    switch (api) {
    case devices::AudioApi::Alsa:
        return RtAudio::LINUX_ALSA;
    case devices::AudioApi::Pulse:
        return RtAudio::LINUX_PULSE;
    case devices::AudioApi::Jack:
        return RtAudio::UNIX_JACK;
    case devices::AudioApi::Null:
    case devices::AudioApi::CoreAudio:
    case devices::AudioApi::Wasapi:
        break;
    }
    return RtAudio::UNSPECIFIED;
}

std::string notServedText(const std::string &id, std::string_view prefix)
{
    return "device id " + quoted(id) + " names the " + std::string(prefix) +
           " backend, but no RtAudio API on this platform serves it";
}

} // namespace

RtAudioBackend::RtAudioBackend(const devices::Registry<devices::AudioDevice> *registry)
    : m_registry(registry)
{
}

RtAudioBackend::~RtAudioBackend()
{
    close();
    m_instances.clear();
}

RtAudioAdapter *RtAudioBackend::apiFor(int rtApi)
{
    auto it = m_instances.find(rtApi);
    if (it != m_instances.end())
        return it->second.get();
    std::unique_ptr<RtAudioAdapter> instance = RtAudioAdapter::create(static_cast<RtAudio::Api>(rtApi));
    if (!instance)
        return nullptr;
    RtAudioAdapter *raw = instance.get();
    m_instances.emplace(rtApi, std::move(instance));
    return raw;
}

int RtAudioBackend::resolveIndex(const DeviceStreamConfig &config, RtAudioAdapter *&out)
{
    out = nullptr;
    const std::string &id = config.deviceId;
    if (id.size() > kAsioPrefix.size() && std::string_view(id).substr(0, kAsioPrefix.size()) == kAsioPrefix) {
        m_lastError = notServedText(id, "asio");
        return -1;
    }
    devices::AudioApi api = devices::AudioApi::Null;
    std::string nativeId;
    if (!devices::parseDeviceId(id, api, nativeId)) {
        m_lastError = "device id " + quoted(id) + " is not a valid <backend>:<native-id>";
        return -1;
    }
    const RtAudio::Api rtApi = rtApiServing(api);
    if (rtApi == RtAudio::UNSPECIFIED) {
        m_lastError = notServedText(id, devices::apiPrefix(api));
        return -1;
    }
    if (rtApi == RtAudio::UNIX_JACK && !awaitJackClosings()) {
        m_lastError = "a JACK client of this program is still closing after its server went; not opening " + id +
                      " until it has";
        return -1;
    }
    RtAudioAdapter *instance = apiFor(static_cast<int>(rtApi));
    if (instance == nullptr) {
        m_lastError = "device id " + quoted(id) + " names the " + std::string(devices::apiPrefix(api)) +
                      " backend, which this RtAudio build was not compiled with";
        return -1;
    }
    out = instance;

    // Here the native id is RtAudio's own device name, so it is matched
    // whole; device indices are only good until the list changes, so they
    // are looked up at every open.
    int found = -1;
    for (const unsigned int deviceId : instance->deviceIds()) {
        const RtAudioAdapter::DeviceInfo info = instance->deviceInfo(deviceId);
        if (info.outputChannels <= 0 || info.name != nativeId || info.outputChannels < config.channels)
            continue;
        if (found >= 0) {
            m_lastError = "more than one live device is named " + quoted(nativeId) + " with at least " +
                          std::to_string(config.channels) + " output channels; refusing to guess";
            return -1;
        }
        found = static_cast<int>(deviceId);
    }
    if (found < 0) {
        m_lastError = "no live device matches id " + id + " (name " + quoted(nativeId) + ", " +
                      std::to_string(config.channels) + " output channels)";
    }
    return found;
}

bool RtAudioBackend::open(const DeviceStreamConfig &config, RenderFunction render)
{
    if (m_open.load()) {
        m_lastError = "already open";
        return false;
    }
    if (!render) {
        m_lastError = "render callback is empty";
        return false;
    }
    if (config.channels < 1 || config.sampleRate < 1 || config.bufferFrames < 1) {
        m_lastError = "invalid stream config";
        return false;
    }
    // No id reaches the ASIO API here, so no stream is counted in
    // asioStreamsOpen.
    RtAudioAdapter *instance = nullptr;
    const int index = resolveIndex(config, instance);
    if (index < 0)
        return false;

    m_config = config;
    m_render = std::move(render);
    m_xruns.store(0, std::memory_order_relaxed);
    m_overruns.store(0, std::memory_order_relaxed);
    m_maxCallbackNs.store(0, std::memory_order_relaxed);
    m_lost.store(false, std::memory_order_release);

    if (instance->currentApi() == RtAudio::UNIX_JACK) {
        // A JACK client cannot choose its rate: it runs at the server's.
        const int serverRate = instance->deviceInfo(static_cast<unsigned int>(index)).preferredSampleRate;
        if (serverRate > 0 && serverRate != m_config.sampleRate) {
            logging::logf(logging::Level::Info, "audio", "%s runs at the JACK server's %d Hz instead of %d Hz",
                          m_config.deviceId.c_str(), serverRate, m_config.sampleRate);
            m_config.sampleRate = serverRate;
        }
    }

    unsigned int bufferFrames = static_cast<unsigned int>(m_config.bufferFrames);
    if (!instance->openStream(static_cast<unsigned int>(index), m_config.channels, m_config.sampleRate,
                              bufferFrames, &RtAudioBackend::rtCallback, this)) {
        m_lastError = instance->errorText();
        m_render = nullptr;
        return false;
    }
    m_config.bufferFrames = static_cast<int>(bufferFrames);
    if (const int rate = instance->streamSampleRate(); rate > 0)
        m_config.sampleRate = rate;
    m_lastError.clear();
    m_countedAsAsio = false;
    m_instance.store(instance, std::memory_order_release);
    m_open.store(true);
    // Keeps the device listed while our stream holds it: listing ALSA
    // devices opens each one and fails on a held device.
    devices::holdAudioDevice(m_config.deviceId);
    m_held = true;
    return true;
}

int RtAudioBackend::rtCallback(float *output, unsigned int frames, bool underflow, void *user)
{
    auto *self = static_cast<RtAudioBackend *>(user);
    if (underflow)
        self->m_xruns.fetch_add(1, std::memory_order_relaxed);
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(self->m_config.channels);
    std::fill_n(output, samples, 0.0f);

    const std::int64_t begin = rt::steadyNowNs();
    self->m_render(output, static_cast<int>(frames));
    const std::int64_t took = rt::steadyNowNs() - begin;

    const std::int64_t budgetNs =
        static_cast<std::int64_t>(frames) * 1'000'000'000LL / std::max(1, self->m_config.sampleRate);
    if (took > budgetNs)
        self->m_overruns.fetch_add(1, std::memory_order_relaxed);
    // Only this thread writes the maximum.
    if (took > self->m_maxCallbackNs.load(std::memory_order_relaxed))
        self->m_maxCallbackNs.store(took, std::memory_order_relaxed);
    self->m_lastCallbackNs.store(begin + took, std::memory_order_relaxed);
    return 0;
}

bool RtAudioBackend::start()
{
    if (!m_open.load()) {
        m_lastError = "not open";
        return false;
    }
    if (m_running.load())
        return true;
    RtAudioAdapter *instance = m_instance.load(std::memory_order_acquire);
    if (!instance->startStream()) {
        m_lastError = instance->errorText();
        return false;
    }
    m_lastCallbackNs.store(rt::steadyNowNs(), std::memory_order_relaxed);
    m_running.store(true);
    return true;
}

void RtAudioBackend::awaitSelfClose()
{
    RtAudioAdapter *instance = m_instance.load(std::memory_order_acquire);
    if (instance == nullptr || instance->currentApi() != RtAudio::UNIX_JACK || !deviceLost())
        return;
    // When the JACK server goes, RtAudio closes the stream on a thread of its
    // own. Closing it from here at the same time would close the client
    // twice, so wait (bounded) for that close to finish first.
    const auto until = std::chrono::steady_clock::now() + kSelfCloseWait;
    while (instance->isStreamOpen() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool RtAudioBackend::isLostJackStream() const
{
    const RtAudioAdapter *instance = m_instance.load(std::memory_order_acquire);
    return instance != nullptr && instance->currentApi() == RtAudio::UNIX_JACK && instance->isStreamOpen()
           && deviceLost();
}

void RtAudioBackend::abandonInstance(RtAudioAdapter *instance)
{
    // The library may still call the stream while it closes it; from now on
    // those calls play silence and never reach this backend.
    if (instance != nullptr)
        instance->detachCallback();
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
        if (it->second.get() == instance) {
            keepForever(std::move(it->second));
            m_instances.erase(it);
            break;
        }
    }
    logging::logf(logging::Level::Warning, "audio",
                  "the JACK stream on %s did not close after its server went; left to the audio library",
                  m_config.deviceId.c_str());
}

void RtAudioBackend::stop()
{
    if (!m_running.load())
        return;
    awaitSelfClose();
    // Cleared first, so a deviceLost() meanwhile does not read our own stop
    // as the stream stopping by itself.
    const bool lostJack = isLostJackStream();
    m_running.store(false);
    // Stopping a lost JACK stream would deactivate a client the audio
    // library may be closing on its own thread.
    if (lostJack)
        return;
    if (RtAudioAdapter *instance = m_instance.load(std::memory_order_acquire))
        instance->stopStream();
}

void RtAudioBackend::close()
{
    stop();
    if (!m_open.load())
        return;
    awaitSelfClose();
    RtAudioAdapter *instance = m_instance.load(std::memory_order_acquire);
    const bool lostJack = isLostJackStream();
    m_open.store(false);
    if (lostJack) {
        abandonInstance(instance);
        // Still closing: listing JACK now would open a client beside it, so
        // the device stays held (and listed) until the library has closed
        // it. The instance is kept for the life of the process.
        if (m_held && instance != nullptr)
            devices::releaseAudioDeviceWhen(m_config.deviceId, [instance] { return !instance->isStreamOpen(); });
        m_held = false;
    } else if (instance != nullptr) {
        forgetJackClosing(instance);
        instance->closeStream();
    }
    if (m_countedAsAsio) {
        asioStreamsOpen.fetch_sub(1);
        m_countedAsAsio = false;
    }
    if (m_held) {
        devices::releaseAudioDevice(m_config.deviceId);
        m_held = false;
    }
    m_render = nullptr;
    m_instance.store(nullptr, std::memory_order_release);
    m_lost.store(false, std::memory_order_release);
}

bool RtAudioBackend::isRunning() const
{
    return m_running.load(std::memory_order_acquire);
}

std::string RtAudioBackend::lastError() const
{
    return m_lastError;
}

std::int64_t RtAudioBackend::xrunCount() const
{
    return m_xruns.load(std::memory_order_relaxed);
}

bool RtAudioBackend::deviceLost() const
{
    if (!m_open.load())
        return false;
    if (m_lost.load(std::memory_order_acquire))
        return true;
    const RtAudioAdapter *instance = m_instance.load(std::memory_order_acquire);
    bool lost = instance == nullptr || instance->errorReported() || !instance->isStreamOpen() ||
                (m_running.load() && !instance->isStreamRunning());
    if (!lost && instance->currentApi() == RtAudio::UNIX_JACK && m_running.load())
        lost = rt::steadyNowNs() - m_lastCallbackNs.load(std::memory_order_relaxed) > kJackSilenceNs;
    if (!lost && m_registry != nullptr)
        lost = !m_registry->resolve(m_config.deviceId).has_value();
    if (lost) {
        m_lost.store(true, std::memory_order_release);
        if (instance != nullptr && instance->currentApi() == RtAudio::UNIX_JACK)
            noteJackClosing(instance);
    }
    return lost;
}

std::int64_t RtAudioBackend::callbackOverruns() const
{
    return m_overruns.load(std::memory_order_relaxed);
}

std::int64_t RtAudioBackend::maxCallbackNs() const
{
    return m_maxCallbackNs.load(std::memory_order_relaxed);
}

} // namespace audioengine
