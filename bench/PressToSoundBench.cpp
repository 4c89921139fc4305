// From a hot-button press to its first sound: the whole console in-process
// on a fresh data folder, one device whose capture backend pulls 256-frame
// blocks at the real rate. A 10 s tone at -12 dBFS is dropped on slot 1 and
// pressed, then stopped by the next press, over and over: warm (its audio
// hinted, as the grid keeps it) and cold (the hint dropped first). Each
// press is timed from triggerHotButton to the first block holding a sample
// above -60 dBFS, split at the post to the core and at the engine's source
// turning Playing (the core's plan, the show's submit and the engine's
// start run in one call on the show thread, so they are one part). Then 20
// pages of 5 x 5 buttons, each with three audio sources and one designated,
// are rebuilt once. The headline, last, is the warm p95 in device blocks.
//
// Usage: hvx_bench_press_to_sound [presses]   (default 200)

#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/Provider.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/core/threading/Owner.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/InitSequence.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr double kBlockMs = 256.0 * 1000.0 / 48000.0;
const double kThreshold = std::pow(10.0, -60.0 / 20.0);

// One stereo output that never changes.
class BenchDevice final : public devices::Provider<devices::AudioDevice>
{
public:
    std::vector<devices::AudioDevice> enumerate() const override
    {
        return {{"jack:bench", "bench", devices::AudioApi::Jack, 2, 48000}};
    }
    void setChangeHandler(std::function<void()>) override { }
};

// When the first block above the threshold was rendered after the press.
struct Listener
{
    std::atomic<std::int64_t> armedAt{0};
    std::atomic<std::int64_t> heardAt{0};
};

// A capture backend paced by its own thread at the real rate; every block
// it renders is looked at for sound.
class ListeningBackend final : public audioengine::DeviceBackend
{
public:
    explicit ListeningBackend(Listener *listener)
        : m_listener(listener)
        , m_capture(makeOptions())
    {
    }
    bool open(const audioengine::DeviceStreamConfig &config, audioengine::RenderFunction render) override
    {
        const int channels = config.channels;
        return m_capture.open(config, [this, channels, render = std::move(render)](float *out, int frames) {
            render(out, frames);
            if (m_listener->armedAt.load() == 0 || m_listener->heardAt.load() != 0)
                return;
            for (int i = 0; i < frames * channels; ++i) {
                if (std::fabs(out[i]) > kThreshold) {
                    m_listener->heardAt.store(nowNs());
                    return;
                }
            }
        });
    }
    void close() override { m_capture.close(); }
    bool start() override { return m_capture.start(); }
    void stop() override { m_capture.stop(); }
    bool isRunning() const override { return m_capture.isRunning(); }
    std::string lastError() const override { return m_capture.lastError(); }

private:
    static audioengine::CaptureDeviceBackend::Options makeOptions()
    {
        audioengine::CaptureDeviceBackend::Options options;
        options.ownThread = true;
        options.blockFrames = {256};
        return options;
    }
    Listener *m_listener;
    audioengine::CaptureDeviceBackend m_capture;
};

bool writeTone(const QString &path, double seconds)
{
    const int rate = 48000;
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    const double amplitude = std::pow(10.0, -12.0 / 20.0);
    QByteArray samples(static_cast<qsizetype>(frames * 2 * 2), '\0');
    auto *out = reinterpret_cast<qint16 *>(samples.data());
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto value = static_cast<qint16>(32767.0 * amplitude * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate));
        *out++ = qToLittleEndian(value);
        *out++ = qToLittleEndian(value);
    }
    QByteArray header;
    const auto put = [&header](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    header.append("RIFF");
    put(static_cast<quint32>(36 + samples.size()), 4);
    header.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    header.append("data");
    put(static_cast<quint32>(samples.size()), 4);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() &&
        file.write(samples) == samples.size();
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

struct Press
{
    double total = 0, post = 0, start = 0, sample = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

void report(const char *name, const std::vector<Press> &presses)
{
    const auto column = [&presses](double Press::*field) {
        std::vector<double> values;
        for (const Press &press : presses)
            values.push_back(press.*field);
        return values;
    };
    std::printf("%s presses: %zu\n", name, presses.size());
    const struct
    {
        const char *label;
        double Press::*field;
    } parts[] = {{"press to first sample", &Press::total},
                 {"  press to post", &Press::post},
                 {"  post to engine start (plan, submit, start)", &Press::start},
                 {"  engine start to sample", &Press::sample}};
    for (const auto &part : parts) {
        const std::vector<double> values = column(part.field);
        std::printf("%s %s ms: p50 %.3f, p95 %.3f, max %.3f\n", name, part.label, percentile(values, 0.5),
                    percentile(values, 0.95), values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
    }
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int pressCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;

    QTemporaryDir folder;
    ConfigManager::setStorageLocationOverride(folder.path());
    StoreSession session;
    const BootstrapResult &opened =
        session.open(folder.path(), QStringLiteral("bench_arena"), QStringLiteral("bench_director"));
    if (!opened.ok) {
        std::fprintf(stderr, "cannot open the stores: %s\n", qPrintable(opened.error));
        return 1;
    }
    ConfigManager config;
    config.setStores(opened.stores);
    CoreManager core;

    Listener listener;
    InitSequence::Options options;
    options.audioProvider = [] { return std::make_unique<BenchDevice>(); };
    options.backendFactory = [&listener](const audioengine::AudioEndpoint &) {
        return std::make_unique<ListeningBackend>(&listener);
    };
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, options);
    bool ready = false;
    QObject::connect(root.get(), &InitSequence::initReady, root.get(), [&ready] { ready = true; });
    root->start();
    if (!waitFor([&ready] { return ready; }, 60000)) {
        std::fprintf(stderr, "the console did not start\n");
        return 1;
    }
    HotButtonManager *manager = root->hotButtonManager();
    engine::AudioBridge *bridge = root->audioBridge();
    // Stops cut, so each press starts from silence.
    root->hotButtonConfig().setFade(0);

    const QString tonePath = folder.filePath(QStringLiteral("tone.wav"));
    if (!writeTone(tonePath, 10.0)) {
        std::fprintf(stderr, "cannot write the tone\n");
        return 1;
    }
    const QString mediaId = root->mediaLibrary()->importFile(tonePath);
    HotButton *button = manager->hotButtonList(1);
    button->data()->addSourceFromMedia(mediaId);
    button->data()->save();
    settle(300);

    // Where each press has got to, stamped on the thread that saw it.
    std::atomic<std::int64_t> postedAt{0}, startedAt{0};
    manager->setPostTrace([&postedAt](const QString &request) {
        if (request == QLatin1String("setPlan 1"))
            postedAt.store(nowNs());
    });
    QObject::connect(
        bridge, &engine::AudioBridge::sourceStateChanged, bridge,
        [&startedAt](const QString &id, ctl::SourceState, ctl::SourceState to) {
            if (id == QLatin1String("slot_1") && to == ctl::SourceState::Playing)
                startedAt.store(nowNs());
        },
        Qt::DirectConnection);

    std::vector<Press> warm, cold;
    int lost = 0;
    for (int i = 0; i < pressCount; ++i) {
        const bool hinted = i % 2 == 0;
        if (hinted)
            manager->hintAudio(button);
        else
            owner::post(manager->core(), [](HotButtonShowCore &c) { c.hint(1, std::nullopt); });
        settle(150);

        postedAt = startedAt = 0;
        listener.heardAt = 0;
        const std::int64_t pressedAt = nowNs();
        listener.armedAt = pressedAt;
        manager->triggerHotButton(1, false);
        const bool heard = waitFor([&listener] { return listener.heardAt.load() != 0; }, 3000);
        listener.armedAt = 0;
        if (heard) {
            const auto ms = [](std::int64_t from, std::int64_t to) { return double(to - from) / 1e6; };
            Press press;
            press.total = ms(pressedAt, listener.heardAt);
            press.post = ms(pressedAt, postedAt);
            press.start = ms(postedAt, startedAt);
            press.sample = ms(startedAt, listener.heardAt);
            (hinted ? warm : cold).push_back(press);
        } else {
            ++lost;
        }
        settle(20);
        manager->triggerHotButton(1, false); // stop
        waitFor([&] { return !button->isBusy(); }, 3000);
    }
    report("warm", warm);
    report("cold", cold);
    std::printf("presses not heard within 3 s: %d\n", lost);

    // The big grid: 20 pages of 5 x 5, three sources per button.
    root->hotButtonConfig().setHorizontalSlots(5);
    root->hotButtonConfig().setVerticalSlots(5);
    root->hotButtonConfig().setLayer(20);
    QList<HotButtonSource> sources;
    for (int s = 0; s < 3; ++s) {
        const QString path = folder.filePath(QStringLiteral("grid-%1.wav").arg(s));
        writeTone(path, 2.0);
        HotButtonSource source;
        source.id = QStringLiteral("a%1").arg(s);
        source.mediaEntryId = root->mediaLibrary()->importFile(path);
        sources << source;
    }
    const QStringList buses = button->data()->busIds();
    for (HotButton *each : manager->hotButtonList()) {
        HotButtonData *data = each->data();
        data->setSources(sources);
        data->setAudioSourceId(QStringLiteral("a0"));
        data->setBusIds(buses);
        data->save();
    }
    const auto rebuildStart = Clock::now();
    manager->reloadData();
    const double rebuildMs = std::chrono::duration<double, std::milli>(Clock::now() - rebuildStart).count();
    settle(3000);
    qsizetype decoders = 0;
    root->showThread()->runAndWait([&] { decoders = bridge->loadedSourceIds().size(); });
    std::printf("grid of %lld buttons rebuilt in ms: %.1f\n", static_cast<long long>(manager->hotButtonList().size()),
                rebuildMs);
    std::printf("decoders open: %lld\n", static_cast<long long>(decoders));
    std::printf("resident memory MB: %.1f\n", residentMb());

    std::vector<double> totals;
    for (const Press &press : warm)
        totals.push_back(press.total);
    const double p95 = percentile(totals, 0.95);
    root.reset();
    ConfigManager::setStorageLocationOverride(QString());
    std::printf("press to first sample p95 (warm), engine blocks: %.2f\n", p95 / kBlockMs);
    return 0;
}
