#include "engine/codec/Resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame of `samples` samples holding a constant `value` in every channel.
FramePtr makeFrame(AVSampleFormat format, int rate, int channels, int samples, float value)
{
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->sample_rate = rate;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, channels);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    const int perPlane = planar ? samples : samples * channels;
    for (int p = 0; p < planes; ++p) {
        for (int i = 0; i < perPlane; ++i) {
            if (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P)
                reinterpret_cast<int16_t *>(frame->extended_data[p])[i] = static_cast<int16_t>(value * 32767.0f);
            else
                reinterpret_cast<float *>(frame->extended_data[p])[i] = value;
        }
    }
    return frame;
}

bool configureStereo(codec::Resampler &resampler, AVSampleFormat format, int inRate, int outRate, bool compensate)
{
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    return resampler.configure(stereo, format, inRate, 2, outRate, compensate);
}

// Converts `frame` with as much room as it can need.
int convertAll(codec::Resampler &resampler, const AVFrame *frame)
{
    return resampler.convert(frame, resampler.maxOutputFrames(frame ? frame->nb_samples : 0));
}

TEST(Resampler, FollowsAStreamThatChangesFormMidway)
{
    codec::Resampler resampler;
    ASSERT_TRUE(configureStereo(resampler, AV_SAMPLE_FMT_S16, 44100, 48000, false));

    const FramePtr cd = makeFrame(AV_SAMPLE_FMT_S16, 44100, 2, 4410, 0.25f);
    EXPECT_GT(convertAll(resampler, cd.get()), 0);

    const FramePtr surround = makeFrame(AV_SAMPLE_FMT_FLT, 48000, 6, 4800, 0.25f);
    ASSERT_FALSE(resampler.matchesInput(surround.get()));
    const int converted = convertAll(resampler, surround.get());
    ASSERT_GT(converted, 0);
    EXPECT_TRUE(resampler.matchesInput(surround.get()));
    EXPECT_EQ(resampler.outputChannels(), 2);
    EXPECT_EQ(resampler.outputRate(), 48000);
    // Same rate after the change: the frame passes through at its length.
    EXPECT_EQ(converted, 4800);
    EXPECT_GT(std::abs(resampler.planes()[0][converted / 2]), 0.1f);
}

TEST(Resampler, ConvertWithoutRoomTouchesNothing)
{
    codec::Resampler resampler;
    const FramePtr frame = makeFrame(AV_SAMPLE_FMT_FLT, 48000, 2, 480, 0.5f);
    EXPECT_EQ(resampler.convert(frame.get(), 480), 0) << "not configured";
    ASSERT_TRUE(configureStereo(resampler, AV_SAMPLE_FMT_FLT, 48000, 48000, false));
    EXPECT_EQ(resampler.convert(frame.get(), 0), 0);
    EXPECT_EQ(resampler.convert(nullptr, 0), 0);
}

TEST(Resampler, NullFrameFlushesTheHeldTailThenNothing)
{
    codec::Resampler resampler;
    ASSERT_TRUE(configureStereo(resampler, AV_SAMPLE_FMT_FLT, 44100, 48000, false));
    const FramePtr frame = makeFrame(AV_SAMPLE_FMT_FLT, 44100, 2, 44100, 0.5f);
    const int body = convertAll(resampler, frame.get());
    const int tail = convertAll(resampler, nullptr);
    EXPECT_GT(tail, 0);
    EXPECT_NEAR(body + tail, 48000, 1);
    EXPECT_EQ(convertAll(resampler, nullptr), 0);
}

TEST(Resampler, ResetHistoryDropsHeldSamples)
{
    codec::Resampler resampler;
    ASSERT_TRUE(configureStereo(resampler, AV_SAMPLE_FMT_FLT, 44100, 48000, false));
    const FramePtr frame = makeFrame(AV_SAMPLE_FMT_FLT, 44100, 2, 4410, 0.5f);
    convertAll(resampler, frame.get());
    ASSERT_TRUE(resampler.resetHistory());
    EXPECT_EQ(convertAll(resampler, nullptr), 0);

    codec::Resampler unconfigured;
    EXPECT_FALSE(unconfigured.resetHistory());
}

TEST(Resampler, CompensationNeedsADistanceAndAConfiguration)
{
    codec::Resampler resampler;
    EXPECT_FALSE(resampler.setCompensation(10, 4800)) << "not configured";
    ASSERT_TRUE(configureStereo(resampler, AV_SAMPLE_FMT_FLT, 48000, 48000, true));
    EXPECT_FALSE(resampler.setCompensation(10, 0));
    EXPECT_TRUE(resampler.setCompensation(10, 4800));

    // Ten more samples over 4800: the resampling stage runs although the
    // rates are equal, so the steady chunks come out longer than they went in.
    const FramePtr chunk = makeFrame(AV_SAMPLE_FMT_FLT, 48000, 2, 1200, 0.5f);
    convertAll(resampler, chunk.get());
    int steady = 0;
    for (int i = 0; i < 3; ++i)
        steady += convertAll(resampler, chunk.get());
    EXPECT_GT(steady, 3 * 1200);

    // Without compensation equal rates only convert format and layout.
    codec::Resampler plain;
    ASSERT_TRUE(configureStereo(plain, AV_SAMPLE_FMT_FLT, 48000, 48000, false));
    EXPECT_EQ(convertAll(plain, chunk.get()), 1200);
    EXPECT_TRUE(plain.setCompensation(10, 4800)) << "passed to FFmpeg unchanged";
}

TEST(Resampler, RefusedConfigurationLeavesItUnconfigured)
{
    codec::Resampler resampler;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    EXPECT_FALSE(resampler.configure(stereo, AV_SAMPLE_FMT_FLT, 0, 2, 48000, false));
    EXPECT_FALSE(resampler.isConfigured());
    EXPECT_EQ(resampler.lastError().rfind("swr_", 0), 0u) << resampler.lastError();
    EXPECT_EQ(resampler.maxOutputFrames(100), 0);
}

} // namespace
