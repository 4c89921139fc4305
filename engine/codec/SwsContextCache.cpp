#include "engine/codec/SwsContextCache.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace codec {
namespace {

int coefficientTable(int colorSpace)
{
    switch (colorSpace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_DEFAULT;
    }
}

bool knownFormat(int format)
{
    return format >= 0 && av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) != nullptr;
}

} // namespace

SwsContextCache::~SwsContextCache()
{
    release();
}

void SwsContextCache::release()
{
    sws_freeContext(m_context);
    m_context = nullptr;
    m_rangeConversion = NoRangeConversion;
}

SwsContext *SwsContextCache::acquire(const Key &key)
{
    if (m_context && key == m_key)
        return m_context;

    release();
    if (key.width > 0 && key.height > 0 && knownFormat(key.sourceFormat)
        && knownFormat(key.destinationFormat)) {
        m_context = sws_getContext(key.width, key.height,
                                   static_cast<AVPixelFormat>(key.sourceFormat), key.width,
                                   key.height, static_cast<AVPixelFormat>(key.destinationFormat),
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    if (!m_context) {
        m_key = Key{};
        m_key.sourceFormat = -1;
        m_key.destinationFormat = -1;
        return nullptr;
    }

    const int *table = sws_getCoefficients(coefficientTable(key.colorSpace));
    const int sourceFull = key.colorRange == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(m_context, table, sourceFull, table, key.fullRangeOutput ? 1 : 0, 0,
                             1 << 16, 1 << 16);

    int *inverseTable = nullptr;
    int *outTable = nullptr;
    int sourceRange = 0;
    int destinationRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(m_context, &inverseTable, &sourceRange, &outTable,
                                 &destinationRange, &brightness, &contrast, &saturation)
            < 0
        || sourceRange == destinationRange) {
        m_rangeConversion = NoRangeConversion;
    } else {
        m_rangeConversion = destinationRange ? LimitedToFull : FullToLimited;
    }

    m_key = key;
    ++m_createdCount;
    return m_context;
}

} // namespace codec
