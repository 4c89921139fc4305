#include "engine/devices/QuietAudioLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

namespace devices {

namespace {

void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

void ignoreJackMessage(const char *) {}

} // namespace

void quietAudioLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&ignoreAlsaMessage);
        jack_set_error_function(&ignoreJackMessage);
        jack_set_info_function(&ignoreJackMessage);
    });
}

} // namespace devices
