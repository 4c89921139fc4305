#include "engine/codec/EncodeProbe.h"
#include "engine/codec/H264Encoders.h"
#include "engine/codec/StreamInfo.h"
#include "tests/engine/codec/EncodeTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using codec::HardwarePreference;
using codec::detail::EncoderUse;

TEST(H264EncoderNames, RungNamesAndTheirEncoders)
{
    struct Case
    {
        std::string name;
        bool sanctioned;
        bool software;
        std::string encoder;
    };
    const std::vector<Case> cases = {
        {"h264_vaapi", true, false, "h264_vaapi"},
        {"h264_videotoolbox", true, false, "h264_videotoolbox"},
        {"h264_d3d12va", true, false, "h264_d3d12va"},
        {"h264_mf", true, false, "h264_mf"},
        {"libx264", false, true, "libx264"},
        {"h264_videotoolbox (software)", false, true, "h264_videotoolbox"},
        {"h264_mf (software)", false, true, "h264_mf"},
        // Exactly the suffix: too short to lose it.
        {" (software)", false, false, " (software)"},
        {"x (software)", false, false, "x"},
        {"H264_vaapi", false, false, "H264_vaapi"},
        {"h264_nvenc", false, false, "h264_nvenc"},
        {"", false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codec::detail::isSanctionedHardwareEncoder(c.name), c.sanctioned);
        EXPECT_EQ(codec::detail::isSoftwareRung(c.name), c.software);
        EXPECT_EQ(codec::detail::ffmpegEncoderName(c.name), c.encoder);
    }
    EXPECT_EQ(codec::detail::osSoftwareEncoderRung(), "libx264");
}

TEST(H264EncoderLadder, RungsAndNotesByPreferenceRequestAndRenderNode)
{
    struct Case
    {
        const char *label;
        bool renderNode;
        HardwarePreference preference;
        std::string requested;
        std::vector<std::string> ladder;
        std::string notes;
    };
    const std::vector<Case> cases = {
        {"auto, no render node", false, HardwarePreference::Auto, "", {"libx264"}, ""},
        {"auto, render node", true, HardwarePreference::Auto, "", {"h264_vaapi", "libx264"}, ""},
        {"software, render node", true, HardwarePreference::Software, "", {"libx264"}, ""},
        {"software ignores the request", true, HardwarePreference::Software, "h264_nvenc", {"libx264"}, ""},
        {"unsanctioned request", true, HardwarePreference::Auto, "h264_nvenc", {"libx264"},
         "h264_nvenc: h264_nvenc is not a sanctioned hardware encoder; "},
        {"letter case counts", false, HardwarePreference::Auto, "H264_vaapi", {"libx264"},
         "H264_vaapi: H264_vaapi is not a sanctioned hardware encoder; "},
        {"sanctioned request without a node", false, HardwarePreference::Auto, "h264_vaapi",
         {"h264_vaapi", "libx264"}, ""},
        {"another sanctioned request", true, HardwarePreference::Auto, "h264_videotoolbox",
         {"h264_videotoolbox", "libx264"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        encodetest::RenderNodeScope scope(c.renderNode);
        EXPECT_EQ(codec::platformHardwareEncoderName(), c.renderNode ? "h264_vaapi" : "");
        std::string notes = "earlier; ";
        EXPECT_EQ(codec::detail::h264EncoderLadder(c.preference, c.requested, &notes), c.ladder);
        EXPECT_EQ(notes, "earlier; " + c.notes);
        // Notes are optional.
        EXPECT_EQ(codec::detail::h264EncoderLadder(c.preference, c.requested, nullptr), c.ladder);
    }
}

std::string stringOption(AVCodecContext *context, const char *name)
{
    std::uint8_t *value = nullptr;
    if (av_opt_get(context->priv_data, name, 0, &value) < 0)
        return "<unset>";
    std::string text = reinterpret_cast<const char *>(value);
    av_free(value);
    return text;
}

struct ContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
using Context = std::unique_ptr<AVCodecContext, ContextDeleter>;

Context contextFor(const char *encoder)
{
    const AVCodec *codec = encoder ? avcodec_find_encoder_by_name(encoder) : nullptr;
    return Context(avcodec_alloc_context3(codec));
}

TEST(H264EncoderOptions, Libx264TakesThePresetsAndAutomaticThreads)
{
    struct Case
    {
        EncoderUse use;
        std::string preset;
        std::string tune;
        std::string profile;
    };
    for (const Case &c : {Case{EncoderUse::Realtime, "superfast", "zerolatency", "baseline"},
                          Case{EncoderUse::File, "veryfast", "<none>", "high"}}) {
        SCOPED_TRACE(c.profile);
        Context context = contextFor("libx264");
        ASSERT_TRUE(context);
        context->thread_count = 1;
        std::string error;
        ASSERT_TRUE(codec::detail::applyH264EncoderOptions(context.get(), "libx264", c.use, &error)) << error;
        EXPECT_EQ(context->thread_count, 0);
        EXPECT_EQ(stringOption(context.get(), "preset"), c.preset);
        const std::string tune = stringOption(context.get(), "tune");
        EXPECT_EQ(tune.empty() ? "<none>" : tune, c.tune);
        EXPECT_EQ(stringOption(context.get(), "profile"), c.profile);
    }
}

TEST(H264EncoderOptions, VaapiProfileByUse)
{
    for (const auto &[use, profile] : {std::pair{EncoderUse::Realtime, FF_PROFILE_H264_CONSTRAINED_BASELINE},
                                       std::pair{EncoderUse::File, FF_PROFILE_H264_HIGH}}) {
        Context context = contextFor("h264_vaapi");
        ASSERT_TRUE(context);
        std::string error;
        ASSERT_TRUE(codec::detail::applyH264EncoderOptions(context.get(), "h264_vaapi", use, &error)) << error;
        std::int64_t value = 0;
        ASSERT_GE(av_opt_get_int(context->priv_data, "profile", 0, &value), 0);
        EXPECT_EQ(value, profile);
    }
}

TEST(H264EncoderOptions, ContextFieldsComeBeforeTheFirstRefusedOption)
{
    // This FFmpeg has no h264_mf: a context without its private options
    // still gets the profile field, then the first option is refused.
    Context context = contextFor(nullptr);
    ASSERT_TRUE(context);
    std::string error;
    EXPECT_FALSE(codec::detail::applyH264EncoderOptions(context.get(), "h264_mf (software)", EncoderUse::File, &error));
    EXPECT_EQ(context->profile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(error, "av_opt_set(hw_encoding): " + codec::errString(AVERROR_OPTION_NOT_FOUND));

    // The software VideoToolbox rung clears the low-delay flag first.
    Context lowDelay = contextFor(nullptr);
    lowDelay->flags |= AV_CODEC_FLAG_LOW_DELAY;
    EXPECT_FALSE(codec::detail::applyH264EncoderOptions(lowDelay.get(), "h264_videotoolbox (software)",
                                                        EncoderUse::Realtime, &error));
    EXPECT_EQ(lowDelay->flags & AV_CODEC_FLAG_LOW_DELAY, 0);
    EXPECT_EQ(error, "av_opt_set(profile): " + codec::errString(AVERROR_OPTION_NOT_FOUND));

    // Any other encoder gets nothing and succeeds.
    Context other = contextFor("h264_nvenc");
    ASSERT_TRUE(other);
    EXPECT_TRUE(codec::detail::applyH264EncoderOptions(other.get(), "h264_nvenc", EncoderUse::Realtime, nullptr));
}

TEST(EncodeProbe, HardwareRungWithoutADeviceIsProbedAgainAtEveryCall)
{
    encodetest::RenderNodeScope scope(true);
    const std::vector<std::string> ladder =
        codec::detail::h264EncoderLadder(HardwarePreference::Auto, "", nullptr);
    ASSERT_EQ(ladder.front(), "h264_vaapi");

    for (int call = 1; call <= 2; ++call) {
        std::string why = "left from before";
        EXPECT_FALSE(codec::detail::h264EncoderPassesProbe("h264_vaapi", &why));
        EXPECT_EQ(why, "av_hwdevice_ctx_create(vaapi): no render node gave a device");
        // The encoder never opened, so nothing was stored: one more device
        // attempt per call.
        EXPECT_EQ(scope.deviceAttempts(), call);
    }
}

TEST(EncodeProbe, SoftwareAndUnprobedRungsPassWithoutFfmpegWork)
{
    encodetest::RenderNodeScope scope(true);
    for (const char *rung : {"libx264", "h264_videotoolbox", "h264_nvenc"}) {
        SCOPED_TRACE(rung);
        std::string why = "left from before";
        EXPECT_TRUE(codec::detail::h264EncoderPassesProbe(rung, &why));
        EXPECT_EQ(why, "");
        EXPECT_TRUE(codec::detail::h264EncoderPassesProbe(rung, nullptr));
    }
    EXPECT_EQ(scope.deviceAttempts(), 0);
}

} // namespace
