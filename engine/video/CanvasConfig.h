#pragma once

#include <QSize>
#include <QString>

namespace engine {

// What the video engine needs of a canvas.
struct CanvasConfig
{
    QString id;
    QSize resolution{-1, -1}; // invalid when unknown
};

} // namespace engine
