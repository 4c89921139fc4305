#pragma once

namespace devices {

// Stops alsa-lib and libjack from printing their own diagnostics to standard
// error. Probing devices on a machine without a sound card or JACK server
// makes them complain on every listing; the failures reach us as error values
// anyway. Process-wide and idempotent; call before using RtAudio.
void quietAudioLibraries();

} // namespace devices
