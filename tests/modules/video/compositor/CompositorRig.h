#pragma once

// Real compositors on the virtual display: an overlay that draws a band in
// the colour of the scene property "band", and waits that step the event
// loop until the render thread has got somewhere.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"
#include "tests/engine/clk/FakeWallClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <vector>

namespace compositortest {

inline const char *kBandOverlay = R"(
import QtQuick
Item {
    required property string productionId
    required property QtObject canvasRenderer
    required property QtObject scene
    width: 1920; height: 1080
    Rectangle { x: 0; y: 0; width: 400; height: 200; color: scene.band }
}
)";

inline CanvasCompositor::Scene overlayScene(const char *document, QVariantMap properties = {})
{
    CanvasCompositor::Scene scene;
    const QByteArray text(document);
    scene.overlayComponent = [text](QQmlEngine &engine) {
        auto *component = new QQmlComponent(&engine);
        component->setData(text, QUrl::fromLocalFile(QStringLiteral("/overlay/Overlay.qml")));
        return component;
    };
    scene.properties = std::move(properties);
    return scene;
}

inline CanvasCompositor::Scene bandScene()
{
    return overlayScene(kBandOverlay, QVariantMap{{QStringLiteral("band"), QColor(Qt::red)}});
}

// A media clock that runs with the steady clock, so every tick's frame time
// advances and every frame is published.
class LiveClock
{
public:
    LiveClock() : m_service(48000, m_wall)
    {
        m_service.adoptReference(clk::ReferenceSource::Device, 48000);
        m_service.addRenderedBlock(48000LL * 36000);
    }
    void drive(CanvasCompositor &compositor) { compositor.canvasRendererItem()->setClockService(&m_service); }
    qint64 mediaNowNs() const { return m_service.mediaNowContinuousNs(); }
    const clk::ClockService &service() const { return m_service; }

private:
    clk::SteadyWallClock m_wall;
    clk::ClockService m_service;
};

// A media clock that stands where the test puts it, so every frame has the
// tick time the test chose.
class SetClock
{
public:
    SetClock() : m_service(48000, m_wall), m_start(m_wall.nowNs())
    {
        m_service.adoptReference(clk::ReferenceSource::Device, 48000);
        m_service.addRenderedBlock(48000LL * 36000);
    }
    void drive(CanvasCompositor &compositor) { compositor.canvasRendererItem()->setClockService(&m_service); }
    void set(qint64 ns) { m_wall.set(m_start + ns); }
    qint64 mediaNowNs() const { return m_service.mediaNowContinuousNs(); }

private:
    clktest::FakeWallClock m_wall;
    clk::ClockService m_service;
    qint64 m_start;
};

// Runs `fn` on the compositor's render thread, between two of its frames.
template <typename Fn>
void betweenFrames(CanvasCompositor &compositor, Fn fn)
{
    QMetaObject::invokeMethod(compositor.renderThread()->eventDispatcher(), std::move(fn),
                              Qt::BlockingQueuedConnection);
}

// Runs the GUI event loop until `done` holds (the test runner's own timeout
// is the only limit).
inline void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline void waitFrames(CanvasCompositor &compositor, quint64 frames)
{
    const quint64 target = compositor.sceneForTest().framesCompleted() + frames;
    waitUntil([&] { return compositor.sceneForTest().framesCompleted() >= target; });
}

// Ends a direct connection to a signal of the render thread: a call already
// under way there ends with the frame it belongs to.
inline void stopSeeing(CanvasCompositor &compositor, const QMetaObject::Connection &connection)
{
    QObject::disconnect(connection);
    betweenFrames(compositor, [] {});
}

// The cost of every frame completed while it lives, seen from the render
// thread: while a frame renders, the last stored cost is its predecessor's,
// so no frame is missed however late the test thread looks.
class FrameCosts
{
public:
    explicit FrameCosts(CanvasCompositor &compositor) : m_compositor(compositor)
    {
        video::detail::CompositorScene *scene = &compositor.sceneForTest();
        QQuickWindow *window = compositor.canvasRendererItem()->window();
        m_connection = QObject::connect(
            window, &QQuickWindow::beforeRendering, window,
            [this, scene] {
                const quint64 completed = scene->framesCompleted();
                const qint64 cost = scene->lastFrameCostNs();
                QMutexLocker lock(&m_mutex);
                if (m_started && completed != m_lastCompleted)
                    m_costs.push_back(cost);
                m_lastCompleted = completed;
                m_started = true;
            },
            Qt::DirectConnection);
    }
    ~FrameCosts() { stopSeeing(m_compositor, m_connection); }

    std::vector<qint64> costs()
    {
        QMutexLocker lock(&m_mutex);
        return m_costs;
    }

private:
    CanvasCompositor &m_compositor;
    QMetaObject::Connection m_connection;
    QMutex m_mutex;
    bool m_started = false;
    quint64 m_lastCompleted = 0;
    std::vector<qint64> m_costs;
};

inline QRgb pixel(CanvasCompositor &compositor, int x, int y)
{
    const QImage image = compositor.sceneForTest().debugSyncReadback();
    return image.isNull() ? 0 : image.pixel(x, y);
}

} // namespace compositortest
