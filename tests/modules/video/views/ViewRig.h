#pragma once

// A compositor whose overlay paints four full-width bands (red, green, blue,
// white, top to bottom) and a yellow strip down the left 240 columns, and
// helpers that wait for a program texture view to show it.
#include "modules/video/runtime/ProgramTextureView.h"
#include "tests/modules/video/compositor/CompositorRig.h"

#include <QQuickWindow>

namespace viewtest {

inline const char *kBandsOverlay = R"(
import QtQuick
Item {
    required property string productionId
    required property QtObject canvasRenderer
    required property QtObject scene
    width: 1920; height: 1080
    Rectangle { y: 0; width: 1920; height: 270; color: "#ff0000" }
    Rectangle { y: 270; width: 1920; height: 270; color: "#00ff00" }
    Rectangle { y: 540; width: 1920; height: 270; color: "#0000ff" }
    Rectangle { y: 810; width: 1920; height: 270; color: "#ffffff" }
    Rectangle { x: 0; y: 0; width: 240; height: 1080; color: "#ffff00" }
}
)";

inline CanvasCompositor::Scene bandsScene()
{
    return compositortest::overlayScene(kBandsOverlay);
}

// Waits until the view has placed a canvas-sized texture.
inline void waitForPicture(const ProgramTextureView &view)
{
    compositortest::waitUntil([&] {
        const auto placement = view.lastPlacementForTest();
        return placement && placement->textureSize == QSize(1920, 1080);
    });
}

inline QImage grab(QQuickWindow &window)
{
    return window.grabWindow().convertToFormat(QImage::Format_RGB32);
}

inline bool near(QRgb pixel, QRgb expected, int tolerance = 2)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

} // namespace viewtest
