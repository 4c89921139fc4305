// The audio manager's device list, backends and device-list watch.
#include "modules/audio/runtime/AudioManager.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/devices/AudioApi.h"
#include "engine/devices/DeviceId.h"
#include "modules/audio/runtime/AudioManagerLogging.h"

#include <array>

namespace {

// Backend numbers as the device outputs store them.
enum Backend : int { Auto = 0, CoreAudio = 1, Wasapi = 2, Asio = 3, PulseAudio = 4, Alsa = 5, Jack = 6 };

QString prefixOf(devices::AudioApi api)
{
    return QString::fromLatin1(devices::apiPrefix(api)) + QLatin1Char(':');
}

// The device-id prefix of a backend's devices; empty for a backend that
// takes every device.
QString backendPrefix(int backend)
{
    switch (backend) {
    case CoreAudio:
        return prefixOf(devices::AudioApi::CoreAudio);
    case Wasapi:
        return prefixOf(devices::AudioApi::Wasapi);
    case Asio:
        return QStringLiteral("asio:");
    case PulseAudio:
        return prefixOf(devices::AudioApi::Pulse);
    case Alsa:
        return prefixOf(devices::AudioApi::Alsa);
    case Jack:
        return prefixOf(devices::AudioApi::Jack);
    default:
        return {};
    }
}

const QStringList &knownPrefixes()
{
    static const QStringList prefixes = {backendPrefix(CoreAudio), backendPrefix(Wasapi), backendPrefix(Asio),
                                         backendPrefix(PulseAudio), backendPrefix(Alsa), backendPrefix(Jack)};
    return prefixes;
}

} // namespace

QList<engine::AudioDeviceInfo> AudioManager::physicalDevices() const
{
    return m_bridge ? m_bridge->availableDevices() : QList<engine::AudioDeviceInfo>();
}

QStringList AudioManager::deviceIds() const
{
    QStringList ids;
    for (const engine::AudioDeviceInfo &device : physicalDevices())
        ids.append(device.id);
    return ids;
}

QStringList AudioManager::deviceNames() const
{
    QStringList names;
    for (const engine::AudioDeviceInfo &device : physicalDevices())
        names.append(device.name);
    return names;
}

int AudioManager::deviceCount() const
{
    return int(physicalDevices().size());
}

QString AudioManager::deviceIdAt(int index) const
{
    const QList<engine::AudioDeviceInfo> devices = physicalDevices();
    return index >= 0 && index < devices.size() ? devices.at(index).id : QString();
}

QString AudioManager::deviceNameById(const QString &deviceId) const
{
    for (const engine::AudioDeviceInfo &device : physicalDevices()) {
        if (device.id == deviceId)
            return device.name;
    }
    return {};
}

int AudioManager::indexOfDeviceId(const QString &deviceId) const
{
    const QList<engine::AudioDeviceInfo> devices = physicalDevices();
    for (int i = 0; i < devices.size(); ++i) {
        if (devices.at(i).id == deviceId)
            return i;
    }
    return -1;
}

int AudioManager::devicePairCountById(const QString &deviceId) const
{
    for (const engine::AudioDeviceInfo &device : physicalDevices()) {
        if (device.id == deviceId)
            return device.channelCount / 2;
    }
    return 0;
}

int AudioManager::deviceChannelCount(int deviceIndex) const
{
    const QList<engine::AudioDeviceInfo> devices = physicalDevices();
    return deviceIndex >= 0 && deviceIndex < devices.size() ? devices.at(deviceIndex).channelCount / 2 : 0;
}

int AudioManager::deviceSampleRate(int) const
{
    return 48000;
}

QList<engine::AudioDeviceInfo> AudioManager::devicesForBackend(int backend) const
{
    const QList<engine::AudioDeviceInfo> devices = physicalDevices();
    const QString own = backendPrefix(backend);
    if (own.isEmpty())
        return devices;
    QList<engine::AudioDeviceInfo> kept;
    for (const engine::AudioDeviceInfo &device : devices) {
        bool foreign = false;
        for (const QString &prefix : knownPrefixes())
            foreign = foreign || (prefix != own && device.id.startsWith(prefix));
        if (!foreign)
            kept.append(device);
    }
    return kept;
}

QStringList AudioManager::deviceIdsForBackend(int backend) const
{
    QStringList ids;
    for (const engine::AudioDeviceInfo &device : devicesForBackend(backend))
        ids.append(device.id);
    return ids;
}

QStringList AudioManager::deviceNamesForBackend(int backend) const
{
    QStringList names;
    for (const engine::AudioDeviceInfo &device : devicesForBackend(backend))
        names.append(device.name);
    return names;
}

int AudioManager::deviceCountForBackend(int backend) const
{
    return int(devicesForBackend(backend).size());
}

QString AudioManager::deviceIdAtForBackend(int index, int backend) const
{
    const QList<engine::AudioDeviceInfo> devices = devicesForBackend(backend);
    return index >= 0 && index < devices.size() ? devices.at(index).id : QString();
}

int AudioManager::indexOfDeviceIdForBackend(const QString &deviceId, int backend) const
{
    const QList<engine::AudioDeviceInfo> devices = devicesForBackend(backend);
    for (int i = 0; i < devices.size(); ++i) {
        if (devices.at(i).id == deviceId)
            return i;
    }
    return -1;
}

QString AudioManager::backendName(int backend) const
{
    static const std::array<const char *, 7> names = {"Auto", "CoreAudio", "WASAPI", "ASIO",
                                                      "PulseAudio", "ALSA", "JACK"};
    return backend >= 0 && backend < int(names.size()) ? QString::fromLatin1(names[std::size_t(backend)])
                                                        : QStringLiteral("Unknown");
}

// The backends this platform's device layer lists devices for.
QStringList AudioManager::availableBackendNames() const
{
    return {backendName(Alsa), backendName(PulseAudio), backendName(Jack)};
}

QList<int> AudioManager::availableBackendsList() const
{
    return {Alsa, PulseAudio, Jack};
}

QStringList AudioManager::fileFormats() const
{
    return {QStringLiteral("*.mp3"), QStringLiteral("*.mp2"), QStringLiteral("*.mp1"),
            QStringLiteral("*.ogg"), QStringLiteral("*.wav"), QStringLiteral("*.aiff"),
            QStringLiteral("*.flac"), QStringLiteral("*.m4a"), QStringLiteral("*.aac")};
}

void AudioManager::beginDeviceListWatch()
{
    if (m_watchCount++ > 0)
        return;
    pollDeviceList();
    m_devicePollTimer.start();
    qCDebug(svlAudioManager) << "Device list watch started";
}

void AudioManager::endDeviceListWatch()
{
    if (m_watchCount == 0)
        return;
    if (--m_watchCount > 0)
        return;
    m_devicePollTimer.stop();
    qCDebug(svlAudioManager) << "Device list watch stopped";
}

void AudioManager::pollDeviceList()
{
    // Only the ids count: a renamed device is the same device.
    const QStringList ids = deviceIds();
    if (ids == m_lastDeviceIds)
        return;
    m_lastDeviceIds = ids;
    qCInfo(svlAudioManager) << "Audio device list changed;" << ids.size() << "devices now present";
    emit devicesChanged();
}
