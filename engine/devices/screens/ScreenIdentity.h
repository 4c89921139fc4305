#pragma once

#include <QString>

class QScreen;

namespace devices {

// "qt:" and the serial; empty for an empty serial.
QString qtHardwareId(const QString &serial);

// The key by which a Qt screen is paired with a platform display record: the
// output name on X11, which is also what the display provider reports;
// empty on other window systems and for a null screen.
QString nativeMatchKey(const QScreen *screen);

} // namespace devices
