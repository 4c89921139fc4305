#include "modules/video/runtime/GpuLoad.h"

#include "platform/GpuFrameTimer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace video {
namespace {

constexpr char kTrackedProperty[] = "_hvx_gpuLoadTracked";

std::mutex g_factoryMutex;
GpuLoad::TimerFactory g_factory;

std::unique_ptr<GpuFrameTimer> makeTimer()
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    return g_factory ? g_factory() : GpuFrameTimer::create();
}

// Shared by the window's connections; the GUI thread writes the label, the
// render thread registers and reports.
struct State
{
    std::mutex mutex;
    std::string label;
    std::atomic<std::uint64_t> sourceId{0};
    std::unique_ptr<GpuFrameTimer> timer; // render thread only
};

std::string labelOf(const QQuickWindow *window)
{
    if (!window->objectName().isEmpty())
        return window->objectName().toStdString();
    if (!window->title().isEmpty())
        return window->title().toStdString();
    return "window";
}

bool hasSwapChain(QQuickWindow *window)
{
    QSGRendererInterface *renderer = window->rendererInterface();
    return renderer && renderer->getResource(window, QSGRendererInterface::RhiSwapchainResource);
}

} // namespace

GpuLoadMeter &GpuLoad::meter()
{
    static GpuLoadMeter instance;
    return instance;
}

std::int64_t GpuLoad::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void GpuLoad::setFrameTimerFactoryForTest(TimerFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

void GpuLoad::track(QQuickWindow *window)
{
    if (!window || window->property(kTrackedProperty).toBool())
        return;
    window->setProperty(kTrackedProperty, true);

    auto state = std::make_shared<State>();
    state->label = labelOf(window);
    const auto relabel = [window, state] {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->label = labelOf(window);
    };
    QObject::connect(window, &QObject::objectNameChanged, window, relabel);
    QObject::connect(window, &QWindow::windowTitleChanged, window, relabel);

    // The timestamps go around the frame's GPU work. QRhi defers its OpenGL
    // calls, so each mark is made inside an external-commands bracket, which
    // first flushes what the frame recorded so far.
    QObject::connect(
        window, &QQuickWindow::beforeRendering, window,
        [window, state] {
            if (!hasSwapChain(window))
                return;
            window->beginExternalCommands();
            if (!state->timer)
                state->timer = makeTimer();
            state->timer->frameBegin();
            window->endExternalCommands();
        },
        Qt::DirectConnection);
    // Times arrive frames later; whatever completed is collected right
    // after this frame's end mark, while the context is current.
    QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [window, state] {
            if (!state->timer || !hasSwapChain(window))
                return;
            window->beginExternalCommands();
            state->timer->frameEnd();
            const double seconds = state->timer->takeCompletedSeconds();
            window->endExternalCommands();
            if (!(seconds > 0.0))
                return;
            std::uint64_t id = state->sourceId.load(std::memory_order_acquire);
            if (id == 0) {
                std::lock_guard<std::mutex> lock(state->mutex);
                id = meter().addSource(state->label);
                state->sourceId.store(id, std::memory_order_release);
            }
            meter().report(id, seconds, nowNs());
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::sceneGraphInvalidated, window,
        [state] {
            if (state->timer)
                state->timer->release();
            state->timer.reset();
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QObject::destroyed, window,
        [state] {
            if (const std::uint64_t id = state->sourceId.exchange(0))
                meter().removeSource(id);
        },
        Qt::DirectConnection);
}

} // namespace video
