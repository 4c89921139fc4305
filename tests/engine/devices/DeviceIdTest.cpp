#include "engine/devices/DeviceId.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using devices::AudioApi;

struct ApiCase {
    AudioApi api;
    const char *prefix;
};

constexpr ApiCase kApis[] = {
    {AudioApi::Null, "null"},   {AudioApi::CoreAudio, "coreaudio"}, {AudioApi::Wasapi, "wasapi"},
    {AudioApi::Alsa, "alsa"},   {AudioApi::Pulse, "pulse"},         {AudioApi::Jack, "jack"},
};

TEST(DeviceId, EveryApiHasItsPrefixAndRoundTrips)
{
    for (const ApiCase &c : kApis) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(devices::apiPrefix(c.api), c.prefix);
        const std::string id = devices::makeDeviceId(c.api, "X");
        EXPECT_EQ(id, std::string(c.prefix) + ":X");
        AudioApi api = AudioApi::Null;
        std::string native;
        ASSERT_TRUE(devices::parseDeviceId(id, api, native));
        EXPECT_EQ(api, c.api);
        EXPECT_EQ(native, "X");
    }
}

TEST(DeviceId, UnknownApiUsesNullPrefix)
{
    EXPECT_EQ(devices::apiPrefix(static_cast<AudioApi>(7)), "null");
    EXPECT_EQ(devices::apiPrefix(static_cast<AudioApi>(-1)), "null");
    EXPECT_EQ(devices::makeDeviceId(static_cast<AudioApi>(7), "x"), "null:x");
}

struct ParseCase {
    const char *id;
    bool ok;
    AudioApi api;
    const char *native;
};

// Ids of this machine's APIs, ids made on other machines (they parse; the
// backend refuses them later), and malformed ones.
const ParseCase kParseCases[] = {
    {"null:silent", true, AudioApi::Null, "silent"},
    {"coreaudio:a:b", true, AudioApi::CoreAudio, "a:b"},
    {"coreaudio:BuiltInSpeakerDevice", true, AudioApi::CoreAudio, "BuiltInSpeakerDevice"},
    {"wasapi:{0.0.0.00000000}.{5e2f}", true, AudioApi::Wasapi, "{0.0.0.00000000}.{5e2f}"},
    {"alsa:hw:HDA Intel PCH,0", true, AudioApi::Alsa, "hw:HDA Intel PCH,0"},
    {"alsa:default", true, AudioApi::Alsa, "default"},
    {"pulse:Built-in Audio Analog Stereo", true, AudioApi::Pulse, "Built-in Audio Analog Stereo"},
    {"jack:system", true, AudioApi::Jack, "system"},
    {"jack::", true, AudioApi::Jack, ":"},
    {"", false, AudioApi::Null, ""},
    {"coreaudio", false, AudioApi::Null, ""},
    {"coreaudio:", false, AudioApi::Null, ""},
    {":x", false, AudioApi::Null, ""},
    {"CoreAudio:x", false, AudioApi::Null, ""},
    {"JACK:system", false, AudioApi::Null, ""},
    {" jack:system", false, AudioApi::Null, ""},
    {"jackd:system", false, AudioApi::Null, ""},
    {"ja:system", false, AudioApi::Null, ""},
    {"pulseaudio:sink", false, AudioApi::Null, ""},
};

TEST(DeviceId, ParsingTable)
{
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(std::string("id \"") + c.id + "\"");
        // Sentinels show that a failed parse leaves the outputs alone.
        AudioApi api = static_cast<AudioApi>(99);
        std::string native = "untouched";
        ASSERT_EQ(devices::parseDeviceId(c.id, api, native), c.ok);
        if (c.ok) {
            EXPECT_EQ(api, c.api);
            EXPECT_EQ(native, c.native);
        } else {
            EXPECT_EQ(api, static_cast<AudioApi>(99));
            EXPECT_EQ(native, "untouched");
        }
    }
}

} // namespace
