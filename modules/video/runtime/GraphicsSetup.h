#pragma once

class QQuickWindow;

// Graphics set-up steps of the start-up code and of every Qt Quick window.
namespace video {

// Called once before any window exists. Qt Quick keeps the platform's
// default graphics API.
void selectGraphicsApi();

// Called for every Qt Quick window the application makes; null is ignored.
void applySelectedGpuAdapter(QQuickWindow *window);

} // namespace video
