#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audioengine {

// Stretches a device's mixed audio by a drift ratio (parts per 10^9: a ratio
// r consumes r / 10^9 input frames per output frame) with Catmull-Rom cubic
// interpolation. Both buffers are sized at construction for the largest block
// at the largest ratio, so the per-block calls run in a device callback
// without allocating, locking or logging.
class DriftResampler
{
public:
    static constexpr int kHistoryFrames = 4;
    // Frames the first corrected block after unresampled playback skips.
    static constexpr int kJoinSkipFrames = kHistoryFrames - 1;
    static constexpr std::int64_t kMinRatioPpb = 999'500'000;
    static constexpr std::int64_t kMaxRatioPpb = 1'000'500'000;

    // A channel count or block size below 1 counts as 1. Allocates: call it
    // where the node is opened, never in a callback.
    DriftResampler(int channels, int maxFrames);

    // Keeps a ratio within ±500 ppm of 1.0.
    static std::int64_t clampRatio(std::int64_t ratio);

    // Input frames `process` consumes for `outFrames` outputs at `ratio`.
    int inputNeeded(int outFrames, std::int64_t ratio) const;

    // Produces `outFrames` interleaved frames from `inFrames` new input frames,
    // which should be `inputNeeded(outFrames, ratio)`. Input beyond what the
    // work buffer holds is ignored and missing input reads as silence; output
    // frames beyond `maxFrames` are written silent.
    void process(const float *in, int inFrames, float *out, int outFrames, std::int64_t ratio);

    // The device just played `frames` frames of `out` unresampled: keep the
    // history current so that the next corrected block continues right after
    // the last frame played.
    void primeFromBypass(const float *out, int frames);

    void reset();

    int channels() const { return m_channels; }
    int maxFrames() const { return m_maxFrames; }
    // The most input `inputNeeded` ever asks for: ceil(maxFrames × 1.0005)
    // plus the three frames a block skips after unresampled playback. Size
    // any buffer that feeds `process` by this.
    int maxInputFrames() const { return m_maxInputFrames; }
    std::int64_t phasePpb() const { return m_phasePpb; }
    // Whole input frames the next block skips because the device already
    // played them unresampled (see primeFromBypass).
    int pendingSkipFrames() const { return m_pendingSkipFrames; }
    std::span<const float> history() const { return m_history; }
    std::size_t workSamples() const { return m_work.size(); }

    // Whether this machine runs the interpolation with fused multiply-adds.
    static bool usesFusedMultiplyAdd();

private:
    int m_channels;
    int m_maxFrames;
    int m_maxInputFrames;
    std::int64_t m_phasePpb = 0;
    int m_pendingSkipFrames = 0;
    std::vector<float> m_history;
    std::vector<float> m_work;
};

} // namespace audioengine
