// What one poll of the audio facade costs with all 1024 source slots loaded
// and playing: one playhead read and one position signal per source, plus
// the queues. A device mixer takes at most 512 sources, so the sources are
// spread over two buses on two devices; the devices are capture backends
// that pull their blocks on threads of their own at the real rate, so no
// sound card is needed. Prints the mean time of one poll in microseconds,
// the headline last.
//
// Usage: hvx_bench_facade_poll [polls]   (default 2000)

#include "engine/audioengine/AudioEndpoints.h"
#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/audioengine/EngineConstants.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/Provider.h"
#include "engine/devices/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

const QString kDevices[2] = {QStringLiteral("jack:bench-a"), QStringLiteral("jack:bench-b")};
const QString kBuses[2] = {QStringLiteral("main-a"), QStringLiteral("main-b")};

// Two stereo outputs that never change.
class BenchDevices final : public devices::Provider<devices::AudioDevice>
{
public:
    std::vector<devices::AudioDevice> enumerate() const override
    {
        std::vector<devices::AudioDevice> list;
        for (const QString &id : kDevices)
            list.push_back({id.toStdString(), id.toStdString(), devices::AudioApi::Jack, 2, 48000});
        return list;
    }
    void setChangeHandler(std::function<void()>) override {}
};

void appendLe(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A quiet 16-bit stereo WAV long enough that no source ends while measured.
bool writeWav(const QString &path, int seconds)
{
    constexpr int kRate = 48000;
    constexpr int kChannels = 2;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(seconds) * kRate * kChannels * 2;
    QByteArray header;
    header.append("RIFF");
    appendLe(header, 36 + dataBytes, 4);
    header.append("WAVEfmt ");
    appendLe(header, 16, 4);
    appendLe(header, 1, 2); // PCM
    appendLe(header, kChannels, 2);
    appendLe(header, kRate, 4);
    appendLe(header, kRate * kChannels * 2, 4);
    appendLe(header, kChannels * 2, 2);
    appendLe(header, 16, 2);
    header.append("data");
    appendLe(header, dataBytes, 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(header);
    file.write(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
    return file.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int polls = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (polls < 1) {
        std::fprintf(stderr, "usage: %s [polls]\n", argv[0]);
        return 2;
    }

    QTemporaryDir folder;
    const QString media = folder.filePath("quiet.wav");
    if (!folder.isValid() || !writeWav(media, 60)) {
        std::fprintf(stderr, "could not write the test media\n");
        return 1;
    }

    devices::Registry<devices::AudioDevice> registry(std::make_unique<BenchDevices>());
    audioengine::AudioEndpoints endpoints(&registry);
    audioengine::Engine::Options options;
    options.endpoints = &endpoints;
    options.backendFactory = [](const audioengine::AudioEndpoint &) -> std::unique_ptr<audioengine::DeviceBackend> {
        audioengine::CaptureDeviceBackend::Options device;
        device.ownThread = true;
        return std::make_unique<audioengine::CaptureDeviceBackend>(device);
    };
    engine::RoutingConfig routing;
    for (int i = 0; i < 2; ++i) {
        routing.buses.append({kBuses[i]});
        engine::OutputDeviceConfig device;
        device.id = kDevices[i];
        device.pairBuses.insert(0, {kBuses[i]});
        routing.devices.append(device);
    }
    engine::AudioBridge bridge(routing, options);
    if (!bridge.start()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    std::int64_t positions = 0;
    QObject::connect(&bridge, &engine::AudioBridge::sourcePositionUpdated, &bridge,
                     [&positions](const QString &, qint64) { ++positions; });
    // Spans by how they ended, so a poll heavy with spans explains itself.
    std::array<std::int64_t, 7> spanEnds{};
    QObject::connect(&bridge, &engine::AudioBridge::sourceSpanPresented, &bridge,
                     [&spanEnds](const QString &, const timeline::PresentedSpan &span) {
                         const auto end = static_cast<std::size_t>(span.end);
                         if (end < spanEnds.size())
                             ++spanEnds[end];
                     });

    const auto loadStart = std::chrono::steady_clock::now();
    for (int i = 0; i < audioengine::kSourceSlotCount; ++i) {
        const QString id = QStringLiteral("source-%1").arg(i);
        if (!bridge.loadSource(id, media, {kBuses[i % 2]}, 0.0, {}) || !bridge.play(id, 0, 0)) {
            std::fprintf(stderr, "source %d did not load or play\n", i);
            return 1;
        }
        // The show polls every 30 ms while it loads, too.
        bridge.pollPositions();
    }
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    std::printf("loaded and started %d sources in %.2f s\n", audioengine::kSourceSlotCount, loadSeconds);

    // Let every playhead come alive, so each poll publishes every source.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bridge.pollPositions();

    positions = 0;
    spanEnds.fill(0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < polls; ++i)
        bridge.pollPositions();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%d polls, %.1f position signals per poll\n", polls, static_cast<double>(positions) / polls);
    std::printf("spans presented while measured, by end (looped skipped interrupted restarted gap finished "
                "stopped):");
    for (std::int64_t count : spanEnds)
        std::printf(" %lld", static_cast<long long>(count));
    std::printf("\n");
    bridge.stop();
    std::printf("facade poll with 1024 sources, microseconds: %.1f\n", seconds * 1e6 / polls);
    return 0;
}
