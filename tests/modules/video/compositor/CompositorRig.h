#pragma once

// Real compositors on the virtual display: an overlay that draws a band in
// the colour of the scene property "band", and waits that step the event
// loop until the render thread has got somewhere.
#include "modules/video/runtime/CanvasCompositor.h"
#include "modules/video/runtime/CanvasRenderer.h"

#include "engine/clk/ClockService.h"
#include "engine/clk/SteadyWallClock.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>

#include <functional>
#include <memory>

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
    const clk::ClockService &service() const { return m_service; }

private:
    clk::SteadyWallClock m_wall;
    clk::ClockService m_service;
};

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

inline QRgb pixel(CanvasCompositor &compositor, int x, int y)
{
    const QImage image = compositor.sceneForTest().debugSyncReadback();
    return image.isNull() ? 0 : image.pixel(x, y);
}

} // namespace compositortest
