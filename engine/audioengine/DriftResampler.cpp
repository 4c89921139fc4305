#include "engine/audioengine/DriftResampler.h"

#include "engine/rt/RtGuard.h"

#include <algorithm>
#include <cstring>

namespace audioengine {

namespace {

constexpr std::int64_t kOne = 1'000'000'000;

// Channels handled per step of the wide loop: a fixed trip count lets the
// compiler vectorise it without a scalar epilogue or alias checks.
constexpr int kLanes = 8;

template <bool Fused>
[[gnu::always_inline]] inline float madd(float a, float b, float c)
{
    if constexpr (Fused)
        return __builtin_fmaf(a, b, c);
    else
        return a * b + c;
}

// Catmull-Rom between y1 and y2 at t in [0, 1); at t = 0 the result is y1
// exactly, fused or not.
template <bool Fused>
[[gnu::always_inline]] inline float catmullRom(float y0, float y1, float y2, float y3, float t,
                                               float halfT)
{
    const float a = y2 - y0;
    const float b = 2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3;
    const float c = 3.0f * (y1 - y2) + y3 - y0;
    return madd<Fused>(halfT, madd<Fused>(t, madd<Fused>(t, c, b), a), y1);
}

// Output frame i reads work frames k..k+3 where k + frac / 10^9 = startPos +
// ratio × i / 10^9. The position advances by integer steps so that it matches
// the block-end arithmetic of the caller exactly.
template <bool Fused, int FixedChannels>
[[gnu::always_inline]] inline void interpolateFrames(const float *__restrict work, int channels,
                                                     std::int64_t startPos, std::int64_t ratio,
                                                     float *__restrict out, int frames)
{
    if constexpr (FixedChannels > 0)
        channels = FixedChannels;
    std::int64_t k = startPos / kOne;
    std::int64_t frac = startPos % kOne;
    const std::size_t stride = static_cast<std::size_t>(channels);
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(static_cast<double>(frac) * 1e-9);
        const float halfT = 0.5f * t;
        const float *f0 = work + static_cast<std::size_t>(k) * stride;
        const float *f1 = f0 + stride;
        const float *f2 = f1 + stride;
        const float *f3 = f2 + stride;
        float *o = out + static_cast<std::size_t>(i) * stride;
        int c = 0;
        if constexpr (FixedChannels == 0) {
            for (; c + kLanes <= channels; c += kLanes) {
                for (int l = 0; l < kLanes; ++l)
                    o[c + l] = catmullRom<Fused>(f0[c + l], f1[c + l], f2[c + l], f3[c + l], t, halfT);
            }
        }
        for (; c < channels; ++c)
            o[c] = catmullRom<Fused>(f0[c], f1[c], f2[c], f3[c], t, halfT);

        // The ratio lies within 0.9995..1.0005, so each step moves at most
        // two whole frames.
        frac += ratio;
        if (frac >= kOne) {
            frac -= kOne;
            ++k;
        }
        if (frac >= kOne) {
            frac -= kOne;
            ++k;
        }
    }
}

template <bool Fused>
[[gnu::always_inline]] inline void interpolateAny(const float *work, int channels, std::int64_t startPos,
                                                  std::int64_t ratio, float *out, int frames)
{
    switch (channels) {
    case 1:
        interpolateFrames<Fused, 1>(work, channels, startPos, ratio, out, frames);
        break;
    case 2:
        interpolateFrames<Fused, 2>(work, channels, startPos, ratio, out, frames);
        break;
    default:
        interpolateFrames<Fused, 0>(work, channels, startPos, ratio, out, frames);
        break;
    }
}

using InterpolateFn = void (*)(const float *, int, std::int64_t, std::int64_t, float *, int);

void interpolatePlain(const float *work, int channels, std::int64_t startPos, std::int64_t ratio,
                      float *out, int frames)
{
    interpolateAny<false>(work, channels, startPos, ratio, out, frames);
}

// The baseline x86-64 target has no FMA instruction, where a fused
// multiply-add would be a library call per sample; build one copy for
// machines that have it and pick it once at start-up.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__FMA__)
[[gnu::target("fma")]] void interpolateFused(const float *work, int channels, std::int64_t startPos,
                                             std::int64_t ratio, float *out, int frames)
{
    interpolateAny<true>(work, channels, startPos, ratio, out, frames);
}

InterpolateFn chooseInterpolate()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") ? &interpolateFused : &interpolatePlain;
}
#elif defined(__FMA__) || defined(__ARM_FEATURE_FMA)
void interpolateFused(const float *work, int channels, std::int64_t startPos, std::int64_t ratio,
                      float *out, int frames)
{
    interpolateAny<true>(work, channels, startPos, ratio, out, frames);
}

InterpolateFn chooseInterpolate()
{
    return &interpolateFused;
}
#else
InterpolateFn chooseInterpolate()
{
    return &interpolatePlain;
}
#endif

// Chosen during static initialisation, so the callback only reads it.
const InterpolateFn g_interpolate = chooseInterpolate();

} // namespace

DriftResampler::DriftResampler(int channels, int maxFrames)
    : m_channels(std::max(channels, 1))
    , m_maxFrames(std::max(maxFrames, 1))
    , m_maxInputFrames(static_cast<int>((static_cast<std::int64_t>(m_maxFrames) * kMaxRatioPpb + kOne - 1) / kOne)
                       + kJoinSkipFrames)
    , m_history(static_cast<std::size_t>(m_channels) * kHistoryFrames, 0.0f)
    , m_work(static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(m_maxInputFrames + kHistoryFrames),
             0.0f)
{
    rt::assertNotInRtSection("DriftResampler::DriftResampler");
}

std::int64_t DriftResampler::clampRatio(std::int64_t ratio)
{
    return std::clamp(ratio, kMinRatioPpb, kMaxRatioPpb);
}

int DriftResampler::inputNeeded(int outFrames, std::int64_t ratio) const
{
    const int n = std::clamp(outFrames, 0, m_maxFrames);
    return static_cast<int>((m_phasePpb + clampRatio(ratio) * n) / kOne) + m_pendingSkipFrames;
}

void DriftResampler::process(const float *in, int inFrames, float *out, int outFrames,
                             std::int64_t ratio)
{
    const std::size_t stride = static_cast<std::size_t>(m_channels);
    const int n = std::clamp(outFrames, 0, m_maxFrames);
    const std::int64_t r = clampRatio(ratio);
    const std::int64_t end = m_phasePpb + r * n;
    const int skip = m_pendingSkipFrames;
    const int needed = static_cast<int>(end / kOne) + skip;

    // History first, then the new input. A caller that passes less than it
    // was asked for gets silence in its place rather than stale frames from
    // an earlier block; one that passes more cannot overrun the buffer.
    float *work = m_work.data();
    std::memcpy(work, m_history.data(), m_history.size() * sizeof(float));
    const int given = in ? std::clamp(inFrames, 0, m_maxInputFrames) : 0;
    if (given > 0)
        std::memcpy(work + kHistoryFrames * stride, in, static_cast<std::size_t>(given) * stride * sizeof(float));
    if (given < needed)
        std::fill(work + (kHistoryFrames + given) * stride, work + (kHistoryFrames + needed) * stride, 0.0f);

    if (out) {
        g_interpolate(work, m_channels, m_phasePpb + skip * kOne, r, out, n);
        if (outFrames > n)
            std::fill(out + static_cast<std::size_t>(n) * stride,
                      out + static_cast<std::size_t>(outFrames) * stride, 0.0f);
    }

    // The last four frames read become the history; the next block's first
    // output lies between its frames 1 and 2.
    m_phasePpb = end % kOne;
    m_pendingSkipFrames = 0;
    std::memcpy(m_history.data(), work + static_cast<std::size_t>(needed) * stride,
                m_history.size() * sizeof(float));
}

void DriftResampler::primeFromBypass(const float *out, int frames)
{
    if (frames <= 0 || !out)
        return;
    const std::size_t stride = static_cast<std::size_t>(m_channels);
    const int b = std::min(frames, kHistoryFrames);
    if (b < kHistoryFrames)
        std::memmove(m_history.data(), m_history.data() + static_cast<std::size_t>(b) * stride,
                     static_cast<std::size_t>(kHistoryFrames - b) * stride * sizeof(float));
    std::memcpy(m_history.data() + static_cast<std::size_t>(kHistoryFrames - b) * stride,
                out + static_cast<std::size_t>(frames - b) * stride,
                static_cast<std::size_t>(b) * stride * sizeof(float));
    m_phasePpb = 0;
    // At phase 0 a block's first output is history frame 1, which the device
    // has just played; starting three frames further on continues with the
    // first frame it has not played instead of repeating three.
    m_pendingSkipFrames = kJoinSkipFrames;
}

void DriftResampler::reset()
{
    std::fill(m_history.begin(), m_history.end(), 0.0f);
    m_phasePpb = 0;
    m_pendingSkipFrames = 0;
}

bool DriftResampler::usesFusedMultiplyAdd()
{
    return g_interpolate != &interpolatePlain;
}

} // namespace audioengine
