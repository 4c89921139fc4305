#pragma once

#include <QByteArray>

// The test tone as a complete WAV file: one second of 1 kHz at -20 dBFS,
// 48 kHz 16-bit stereo (both channels the same), faded in and out over
// 5 ms so that it starts and ends without a click.
QByteArray testToneWave();
