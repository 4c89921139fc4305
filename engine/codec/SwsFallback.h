#pragma once

#include "engine/codec/SwsContextCache.h"

#include <cstdint>
#include <vector>

struct AVBufferPool;
struct AVFrame;
struct SwsContext;

namespace codec {

class VideoFrameRef;

// CPU conversion of software frames to NV12, for formats the renderer cannot
// upload as they are. An odd last column or row is dropped so that the
// chroma planes stay whole. One object per source (or material): each owns
// its scaler context.
class SwsFallback
{
public:
    // The cached context for converting `frame` to NV12 at the given size;
    // null when none can be made. `sourceIsRgb` (may be null) tells whether
    // the source format is RGB.
    SwsContext *contextFor(const AVFrame *frame, int width, int height, bool *sourceIsRgb);

    // One sws_scale call of `rows` rows from the frame's planes into the
    // given two destination planes; true when it produced `rows` rows.
    static bool scaleInto(SwsContext *context, const AVFrame *frame, int rows,
                          std::uint8_t *const destinationPlanes[2],
                          const int destinationStrides[2]);

    // Fills two caller buffers with the NV12 picture (stride = width); the
    // buffers are only resized, so a running video reuses them.
    bool toNv12(const AVFrame *frame, std::vector<std::uint8_t> &yPlane,
                std::vector<std::uint8_t> &uvPlane);

    // Makes a new NV12 frame in `out` carrying `frame`'s times and field
    // scan. `out` is emptied first, so it is empty on failure.
    bool toNv12Frame(const VideoFrameRef &frame, VideoFrameRef &out);

    const SwsContextCache &cache() const { return m_cache; }

    SwsFallback() = default;
    ~SwsFallback();
    SwsFallback(const SwsFallback &) = delete;
    SwsFallback &operator=(const SwsFallback &) = delete;

private:
    // Gives `frame` (format and size set) NV12 planes from the pool, so a
    // running video reuses the same few picture buffers.
    bool allocateNv12(AVFrame *frame);

    SwsContextCache m_cache;
    AVBufferPool *m_pool = nullptr; // buffers of m_poolBytes each
    int m_poolBytes = 0;
};

} // namespace codec
