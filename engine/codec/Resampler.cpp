#include "engine/codec/Resampler.h"

#include "engine/codec/StreamInfo.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace codec {

void Resampler::LayoutDeleter::operator()(AVChannelLayout *layout) const
{
    av_channel_layout_uninit(layout);
    delete layout;
}

Resampler::Resampler() = default;

Resampler::~Resampler()
{
    close();
}

bool Resampler::configure(const AVChannelLayout &inLayout, int inFormat, int inRate,
                          int outChannels, int outRate, bool compensate)
{
    close();

    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext *context = nullptr;
    // FFmpeg 5.1 declares the layouts non-const although it only reads them.
    int code = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_FLTP, outRate,
                                   const_cast<AVChannelLayout *>(&inLayout),
                                   static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (code < 0 || !context) {
        swr_free(&context);
        m_lastError = "swr_alloc_set_opts2: " + errString(code < 0 ? code : AVERROR(ENOMEM));
        return false;
    }

    if (compensate) {
        // SWR_FLAG_RESAMPLE keeps the resampling stage active at equal
        // rates; without it compensation would have nothing to act on.
        code = av_opt_set_int(context, "flags", SWR_FLAG_RESAMPLE, 0);
        if (code < 0) {
            swr_free(&context);
            m_lastError = "swr flags: " + errString(code);
            return false;
        }
    }

    code = swr_init(context);
    if (code < 0) {
        swr_free(&context);
        m_lastError = "swr_init: " + errString(code);
        return false;
    }

    std::unique_ptr<AVChannelLayout, LayoutDeleter> layout(new AVChannelLayout{});
    if (av_channel_layout_copy(layout.get(), &inLayout) < 0) {
        swr_free(&context);
        m_lastError = "av_channel_layout_copy failed";
        return false;
    }

    m_context = context;
    m_inLayout = std::move(layout);
    m_inFormat = inFormat;
    m_inRate = inRate;
    m_outRate = outRate;
    m_outChannels = outChannels;
    m_compensate = compensate;
    m_planes.assign(static_cast<std::size_t>(std::max(outChannels, 0)), {});
    m_planePointers.assign(m_planes.size(), nullptr);
    return true;
}

int Resampler::convert(const AVFrame *frame, int maxOutFrames)
{
    if (maxOutFrames < 1 || !m_context)
        return 0;

    if (frame && frame->ch_layout.nb_channels > 0 && frame->sample_rate > 0 && !matchesInput(frame)) {
        const int outChannels = m_outChannels;
        const int outRate = m_outRate;
        const bool compensate = m_compensate;
        if (!configure(frame->ch_layout, frame->format, frame->sample_rate, outChannels, outRate, compensate))
            return -1;
    }

    const int inFrames = frame ? frame->nb_samples : 0;
    growScratch(maxOutFrames);
    const uint8_t **in = frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr;
    return swr_convert(m_context, reinterpret_cast<uint8_t **>(m_planePointers.data()), maxOutFrames, in, inFrames);
}

int Resampler::maxOutputFrames(int inFrames) const
{
    if (!m_context)
        return 0;
    return swr_get_out_samples(m_context, inFrames);
}

bool Resampler::setCompensation(int sampleDelta, int distance)
{
    if (distance <= 0 || !m_context)
        return false;
    return swr_set_compensation(m_context, sampleDelta, distance) >= 0;
}

bool Resampler::resetHistory()
{
    if (!m_context)
        return false;
    const int code = swr_init(m_context);
    if (code < 0) {
        m_lastError = "swr_init: " + errString(code);
        return false;
    }
    return true;
}

bool Resampler::matchesInput(const AVFrame *frame) const
{
    if (!frame || !m_inLayout)
        return false;
    return frame->format == m_inFormat && frame->sample_rate == m_inRate
           && av_channel_layout_compare(&frame->ch_layout, m_inLayout.get()) == 0;
}

void Resampler::growScratch(int frames)
{
    const auto size = static_cast<std::size_t>(std::max(frames, 0));
    for (std::size_t c = 0; c < m_planes.size(); ++c) {
        if (m_planes[c].size() < size)
            m_planes[c].resize(size, 0.0f);
        m_planePointers[c] = m_planes[c].data();
    }
}

void Resampler::close()
{
    swr_free(&m_context);
    m_inLayout.reset();
    m_inFormat = AV_SAMPLE_FMT_NONE;
    m_inRate = 0;
    m_outRate = 0;
    m_outChannels = 0;
    m_compensate = false;
    m_planes.clear();
    m_planes.shrink_to_fit();
    m_planePointers.clear();
    m_planePointers.shrink_to_fit();
    m_lastError.clear();
}

} // namespace codec
