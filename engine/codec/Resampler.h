#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVChannelLayout;
struct AVFrame;
struct SwrContext;

namespace codec {

// Turns decoded audio of any sample format, rate and channel layout into
// planar 32-bit float at one output rate and channel count, the only sample
// form the engine's rings carry. Reconfigures itself when the input changes
// form mid-stream. One thread at a time.
class Resampler
{
public:
    Resampler();
    ~Resampler();

    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // `inFormat` is an FFmpeg sample format. `compensate` keeps the
    // resampling stage running at equal rates so that drift compensation
    // can act. On failure the resampler is left unconfigured.
    bool configure(const AVChannelLayout &inLayout, int inFormat, int inRate,
                   int outChannels, int outRate, bool compensate);

    // Converts one frame, or flushes what the resampler holds when `frame`
    // is null. Returns the frames written to the planes, 0 when there was
    // nothing to do, -1 when a needed reconfiguration failed.
    int convert(const AVFrame *frame, int maxOutFrames);

    int maxOutputFrames(int inFrames) const;
    bool setCompensation(int sampleDelta, int distance);
    // Drops the samples held from before a seek or a discontinuity.
    bool resetHistory();
    bool matchesInput(const AVFrame *frame) const;
    void growScratch(int frames);
    void close();

    bool isConfigured() const { return m_context != nullptr; }
    // One pointer per output channel; valid until the next call.
    float *const *planes() const { return m_planePointers.empty() ? nullptr : m_planePointers.data(); }
    int outputRate() const { return m_outRate; }
    int outputChannels() const { return m_outChannels; }
    const std::string &lastError() const { return m_lastError; }

private:
    struct LayoutDeleter
    {
        void operator()(AVChannelLayout *layout) const;
    };

    SwrContext *m_context = nullptr;
    std::unique_ptr<AVChannelLayout, LayoutDeleter> m_inLayout;
    int m_inFormat = -1;
    int m_inRate = 0;
    int m_outRate = 0;
    int m_outChannels = 0;
    bool m_compensate = false;
    std::vector<std::vector<float>> m_planes;
    std::vector<float *> m_planePointers;
    std::string m_lastError;
};

} // namespace codec
