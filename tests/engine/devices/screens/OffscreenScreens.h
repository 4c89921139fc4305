#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace screenstest {

struct ScreenSpec {
    QString name;
    // In device pixels.
    QRect geometry;
    // Twice the base of 96 gives a device pixel ratio of 2.
    int logicalDpi = 96;
};

// The screens a test starts with: "left" 1920x1080 at (0, 0) and "right"
// 1280x720 at (1920, 0).
QList<ScreenSpec> defaultScreens();

// Writes the offscreen platform's screens file and selects it; call before
// the application object exists.
void useScreensFile(const QList<ScreenSpec> &screens);

// Replaces the offscreen platform's screens while the application runs:
// screens are matched by name, so a kept name changes geometry, a new one is
// added and a missing one removed.
void setScreens(const QList<ScreenSpec> &screens);

} // namespace screenstest
