#include "engine/codec/H264Encoders.h"

#include "engine/codec/HardwareHooks.h"
#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <array>
#include <mutex>
#include <string_view>

namespace codec {
namespace {

constexpr const char *kDefaultRenderNodeFolder = "/dev/dri";
constexpr std::string_view kSoftwareSuffix = " (software)";

std::mutex g_folderLock;
std::string g_renderNodeFolder = kDefaultRenderNodeFolder;

std::string renderNodeFolder()
{
    const std::lock_guard<std::mutex> lock(g_folderLock);
    return g_renderNodeFolder;
}

struct Setting
{
    const char *name;
    const char *value;
};

// The context fields and private options of one encoder for one use.
struct RungSetup
{
    bool clearLowDelay = false;
    int profile = FF_PROFILE_UNKNOWN; // the context's profile field; unknown leaves it
    bool automaticThreads = false;    // thread count 0: FFmpeg sizes the encoder's threads
    std::vector<Setting> settings;
};

RungSetup setupFor(const std::string &encoder, bool software, detail::EncoderUse use)
{
    const bool realtime = use == detail::EncoderUse::Realtime;
    RungSetup setup;
    if (encoder == "h264_videotoolbox" && !software) {
        setup.settings = realtime ? std::vector<Setting>{{"profile", "constrained_baseline"}, {"realtime", "1"},
                                                         {"prio_speed", "1"}}
                                  : std::vector<Setting>{{"profile", "high"}, {"realtime", "0"}, {"prio_speed", "0"}};
    } else if (encoder == "h264_videotoolbox") {
        setup.clearLowDelay = true;
        setup.settings = realtime ? std::vector<Setting>{{"profile", "baseline"}, {"realtime", "1"}, {"require_sw", "1"}}
                                  : std::vector<Setting>{{"profile", "high"}, {"realtime", "0"}, {"require_sw", "1"}};
    } else if (encoder == "h264_mf") {
        setup.profile = realtime ? FF_PROFILE_H264_BASELINE : FF_PROFILE_H264_HIGH;
        setup.settings = {{"hw_encoding", software ? "0" : "1"}};
    } else if (encoder == "h264_vaapi") {
        setup.settings = {{"profile", realtime ? "constrained_baseline" : "high"}};
    } else if (encoder == "libx264") {
        // FFmpeg's default of one thread would run x264 on one core. Live
        // pictures take the faster preset: at 1080p60 "veryfast" needs longer
        // than a frame period per picture on an eight-core machine.
        setup.automaticThreads = true;
        setup.settings = realtime ? std::vector<Setting>{{"preset", "superfast"}, {"tune", "zerolatency"},
                                                         {"profile", "baseline"}}
                                  : std::vector<Setting>{{"preset", "veryfast"}, {"profile", "high"}};
    }
    return setup;
}

} // namespace

std::string platformHardwareEncoderName()
{
    return detail::renderNodes(renderNodeFolder()).empty() ? std::string() : std::string("h264_vaapi");
}

namespace detail {

bool isSanctionedHardwareEncoder(const std::string &name)
{
    return name == "h264_videotoolbox" || name == "h264_d3d12va" || name == "h264_mf" || name == "h264_vaapi";
}

std::string osSoftwareEncoderRung()
{
    return "libx264";
}

bool isSoftwareRung(const std::string &name)
{
    return name == "libx264" || name == "h264_videotoolbox (software)" || name == "h264_mf (software)";
}

std::string ffmpegEncoderName(const std::string &rung)
{
    if (rung.size() > kSoftwareSuffix.size() && std::string_view(rung).ends_with(kSoftwareSuffix))
        return rung.substr(0, rung.size() - kSoftwareSuffix.size());
    return rung;
}

std::vector<std::string> h264EncoderLadder(HardwarePreference preference, const std::string &requested,
                                           std::string *notes)
{
    std::vector<std::string> ladder;
    if (preference == HardwarePreference::Auto) {
        const std::string name = requested.empty() ? platformHardwareEncoderName() : requested;
        if (isSanctionedHardwareEncoder(name))
            ladder.push_back(name);
        else if (!name.empty() && notes)
            *notes += name + ": " + name + " is not a sanctioned hardware encoder; ";
    }
    ladder.push_back(osSoftwareEncoderRung());
    return ladder;
}

bool applyH264EncoderOptions(AVCodecContext *context, const std::string &rung, EncoderUse use, std::string *error)
{
    if (!context) {
        if (error)
            *error = "no codec context";
        return false;
    }
    const std::string encoder = ffmpegEncoderName(rung);
    const RungSetup setup = setupFor(encoder, encoder != rung || rung == osSoftwareEncoderRung(), use);
    if (setup.clearLowDelay)
        context->flags &= ~AV_CODEC_FLAG_LOW_DELAY;
    if (setup.profile != FF_PROFILE_UNKNOWN)
        context->profile = setup.profile;
    if (setup.automaticThreads)
        context->thread_count = 0;
    for (const Setting &setting : setup.settings) {
        const int result = av_opt_set(context->priv_data, setting.name, setting.value, 0);
        if (result < 0) {
            if (error)
                *error = std::string("av_opt_set(") + setting.name + "): " + errString(result);
            return false;
        }
    }
    return true;
}

void setRenderNodeFolder(const std::string &folder)
{
    const std::lock_guard<std::mutex> lock(g_folderLock);
    g_renderNodeFolder = folder.empty() ? std::string(kDefaultRenderNodeFolder) : folder;
}

} // namespace detail
} // namespace codec
