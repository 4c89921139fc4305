// The live hot-button page's frame pacing: the console in-process on a fresh
// data folder with its real main window on the display it is given, one
// device whose capture backend pulls blocks at the real rate, and all 25
// tiles of the first page playing a long tone, so every dial counts down.
// For a stretch of seconds it records the intervals between swapped frames
// and the user-interface thread's share of a core; then the same with every
// button stopped (the idle page). The headline, last, is the p99 interval
// in 60 Hz periods while the tiles count down.
//
// Usage: hvx_bench_grid_frames [--seconds N] [--samples N]
//   --samples N sets an N-sample default surface format in this process, to
//   compare with the one the console makes.

#include "engine/audioengine/CaptureDeviceBackend.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/Provider.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/storebootstrap/StoreSession.h"
#include "src/InitSequence.h"
#include "src/appcore/ConfigForeign.h"
#include "src/appcore/CoreManagerForeign.h"
#include "src/entry/BuiltInFonts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "src/entry/MainWindowPlugins.h"
Q_IMPORT_QML_PLUGIN(App_ThemePlugin)
Q_IMPORT_QML_PLUGIN(App_ControlsPlugin)

namespace {

using Clock = std::chrono::steady_clock;

class BenchDevice final : public devices::Provider<devices::AudioDevice>
{
public:
    std::vector<devices::AudioDevice> enumerate() const override
    {
        return {{"jack:bench", "bench", devices::AudioApi::Jack, 2, 48000}};
    }
    void setChangeHandler(std::function<void()>) override { }
};

std::unique_ptr<audioengine::DeviceBackend> pacedBackend()
{
    audioengine::CaptureDeviceBackend::Options options;
    options.ownThread = true;
    options.blockFrames = {256};
    return std::make_unique<audioengine::CaptureDeviceBackend>(options);
}

bool writeTone(const QString &path, double seconds)
{
    const int rate = 48000;
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    QByteArray samples(static_cast<qsizetype>(frames * 2 * 2), '\0');
    auto *out = reinterpret_cast<qint16 *>(samples.data());
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto value = static_cast<qint16>(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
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
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
           && file.write(samples) == samples.size();
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// CPU time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

struct Stretch
{
    std::vector<double> intervalsMs;
    double cpuShare = 0;
};

// Frames swapped and the GUI thread's CPU over `seconds`. Frames are
// stamped on the thread that swaps them.
Stretch record(QQuickWindow *window, int seconds)
{
    struct Stamps
    {
        std::mutex mutex;
        std::vector<qint64> ns;
    };
    auto stamps = std::make_shared<Stamps>();
    QElapsedTimer timer;
    timer.start();
    const auto connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [stamps, timer] {
            std::lock_guard lock(stamps->mutex);
            stamps->ns.push_back(timer.nsecsElapsed());
        },
        Qt::DirectConnection);
    const double cpuBefore = threadCpuSeconds();
    // The event loop sleeps between events, as the console's does.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Stretch stretch;
    stretch.cpuShare = (threadCpuSeconds() - cpuBefore) / (double(timer.nsecsElapsed()) / 1e9);
    QObject::disconnect(connection);
    std::lock_guard lock(stamps->mutex);
    for (std::size_t i = 1; i < stamps->ns.size(); ++i)
        stretch.intervalsMs.push_back(double(stamps->ns[i] - stamps->ns[i - 1]) / 1e6);
    return stretch;
}

void print(const char *name, const Stretch &stretch, int seconds)
{
    const std::vector<double> &v = stretch.intervalsMs;
    std::printf("%s: %zu frames in %d s; interval ms p50 %.2f, p99 %.2f, max %.2f; GUI thread %.1f%% of a core\n", name,
                v.size() + (v.empty() ? 0 : 1), seconds, percentile(v, 0.5), percentile(v, 0.99),
                v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), stretch.cpuShare * 100.0);
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    int samples = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--samples") == 0)
            samples = std::max(0, std::atoi(argv[++i]));
    }
    if (samples > 0) {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSamples(samples);
        QSurfaceFormat::setDefaultFormat(format);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OSTREL Solutions"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorix"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    registerBuiltInFonts();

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
    InitSequence::Options options;
    options.audioProvider = [] { return std::make_unique<BenchDevice>(); };
    options.backendFactory = [](const audioengine::AudioEndpoint &) { return pacedBackend(); };
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, options);
    bool ready = false;
    QObject::connect(root.get(), &InitSequence::initReady, root.get(), [&ready] { ready = true; });
    root->start();
    if (!waitFor([&ready] { return ready; }, 60000)) {
        std::fprintf(stderr, "the console did not start\n");
        return 1;
    }
    ConfigForeign::s_instance = &config;
    CoreManagerForeign::s_instance = &core;
    HotButtonManager *manager = root->hotButtonManager();

    const QString tonePath = folder.filePath(QStringLiteral("tone.wav"));
    if (!writeTone(tonePath, 2.0 * seconds + 30.0)) {
        std::fprintf(stderr, "cannot write the tone\n");
        return 1;
    }
    const QString mediaId = root->mediaLibrary()->importFile(tonePath);
    for (int id = 1; id <= 25; ++id) {
        HotButton *button = manager->hotButtonList(id);
        button->data()->addSourceFromMedia(mediaId);
        // Each press would otherwise fade the others out.
        button->data()->setFadeOthers(false);
        button->data()->save();
    }

    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/hvx/Main.qml")));
    auto *window =
        engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    window->setVisibility(QWindow::Windowed);
    window->setGeometry(0, 0, 1920, 1080);
    waitFor([] { return false; }, 2000);

    for (int id = 1; id <= 25; ++id)
        manager->triggerHotButton(id, false);
    if (!waitFor([&] { return manager->playingCount() == 25; }, 10000))
        std::fprintf(stderr, "only %d of 25 buttons play\n", manager->playingCount());
    waitFor([] { return false; }, 1000);
    const Stretch counting = record(window, seconds);

    for (int id = 1; id <= 25; ++id)
        manager->triggerHotButton(id, false);
    waitFor([&] { return manager->playingCount() == 0; }, 10000);
    waitFor([] { return false; }, 2000);
    const Stretch idle = record(window, seconds);

    std::printf("surface format samples: %d\n", window->format().samples());
    print("25 tiles counting down", counting, seconds);
    print("idle page", idle, seconds);
    std::fflush(stdout);

    // The window goes before the services it binds to.
    window->setProperty("quitConfirmed", true);
    engine.reset();
    ConfigForeign::s_instance = nullptr;
    CoreManagerForeign::s_instance = nullptr;
    root.reset();
    std::printf("grid frame interval p99 in 60 Hz periods, 25 tiles counting down: %.2f\n",
                percentile(counting.intervalsMs, 0.99) / (1000.0 / 60.0));
    return 0;
}
