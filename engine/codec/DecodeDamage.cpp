#include "engine/codec/DecodeDamage.h"

#include "engine/codec/MaskCredentials.h"
#include "engine/logging/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <cinttypes>
#include <limits>

namespace codec {

bool isDecodeDamage(int code, const AVCodecContext *context)
{
    if (code >= 0 || code == AVERROR(EAGAIN) || code == AVERROR_EOF || code == AVERROR(ENOMEM))
        return false;
    // FFmpeg answers a closed codec with EINVAL; a few decoders answer
    // impossible values in the data with it too.
    if (code == AVERROR(EINVAL))
        return context && avcodec_is_open(const_cast<AVCodecContext *>(context)) != 0;
    return true;
}

void DecodeDamage::taken(std::int64_t durationNs)
{
    if (durationNs <= 0)
        return;
    // Saturating: a damaged duration may be huge.
    if (m_mediaWithoutFrameNs > std::numeric_limits<std::int64_t>::max() - durationNs)
        m_mediaWithoutFrameNs = std::numeric_limits<std::int64_t>::max();
    else
        m_mediaWithoutFrameNs += durationNs;
}

bool DecodeDamage::refused(std::int64_t durationNs)
{
    taken(durationNs);
    ++m_skipped;
    ++m_refusedInARow;
    return m_refusedInARow <= kMaxRefusedInARow && m_mediaWithoutFrameNs < kMaxMediaWithoutFrameNs;
}

void DecodeDamage::frameProduced()
{
    m_refusedInARow = 0;
    m_mediaWithoutFrameNs = 0;
}

void DecodeDamage::restart()
{
    m_refusedInARow = 0;
    m_mediaWithoutFrameNs = 0;
}

void DecodeDamage::clear()
{
    m_skipped = 0;
    restart();
}

void logSkippedPackets(const std::string &path, std::uint64_t count)
{
    if (count == 0)
        return;
    // Masked before the name is cut out, so user information of a URL
    // without a path after its host cannot pass for a name.
    char masked[1024];
    detail::maskCredentials(path.c_str(), masked, sizeof masked);
    const std::string whole(masked);
    const std::string::size_type slash = whole.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    logging::logf(logging::Level::Warning, "codec", "skipped %" PRIu64 " damaged packet(s) in %s", count,
                  name.c_str());
}

} // namespace codec
