#include "engine/codec/HevcSps.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <optional>

namespace codec::detail {
namespace {

constexpr int kNoFormat = -1;

// Most-significant-bit-first reader that reports running out of bits
// instead of reading past the end.
class BitReader
{
public:
    explicit BitReader(const std::vector<std::uint8_t> &bytes)
        : m_bytes(bytes)
    {
    }

    std::optional<std::uint32_t> bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_position >= m_bytes.size() * 8)
                return std::nullopt;
            const std::uint8_t byte = m_bytes[m_position / 8];
            value = (value << 1) | ((byte >> (7 - m_position % 8)) & 1u);
            ++m_position;
        }
        return value;
    }

    bool skip(std::size_t count)
    {
        if (count > m_bytes.size() * 8 - m_position)
            return false;
        m_position += count;
        return true;
    }

    // Unsigned Exp-Golomb code; more than 31 leading zero bits is no code.
    std::optional<std::uint64_t> ue()
    {
        int zeros = 0;
        for (;;) {
            const auto bit = bits(1);
            if (!bit)
                return std::nullopt;
            if (*bit)
                break;
            if (++zeros > 31)
                return std::nullopt;
        }
        const auto suffix = bits(zeros);
        if (!suffix)
            return std::nullopt;
        return ((std::uint64_t{1} << zeros) - 1) + *suffix;
    }

private:
    const std::vector<std::uint8_t> &m_bytes;
    std::size_t m_position = 0; // in bits
};

int formatFor(std::uint64_t lumaDepth, std::uint64_t chromaFormat)
{
    static constexpr AVPixelFormat kFormats[4][4] = {
        {AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P},
        {AV_PIX_FMT_GRAY9LE, AV_PIX_FMT_YUV420P9LE, AV_PIX_FMT_YUV422P9LE, AV_PIX_FMT_YUV444P9LE},
        {AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE},
        {AV_PIX_FMT_GRAY12LE, AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV444P12LE},
    };
    int row = -1;
    switch (lumaDepth) {
    case 8: row = 0; break;
    case 9: row = 1; break;
    case 10: row = 2; break;
    case 12: row = 3; break;
    default: return kNoFormat;
    }
    return kFormats[row][chromaFormat];
}

int parseSps(const std::vector<std::uint8_t> &rbsp)
{
    BitReader reader(rbsp);
    const auto vpsId = reader.bits(4);
    const auto subLayersMinus1 = reader.bits(3);
    const auto nesting = reader.bits(1);
    if (!vpsId || !subLayersMinus1 || !nesting)
        return kNoFormat;
    if (!reader.skip(96)) // general profile, tier and level
        return kNoFormat;

    const std::uint32_t subLayers = *subLayersMinus1;
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        const auto profile = reader.bits(1);
        const auto level = reader.bits(1);
        if (!profile || !level)
            return kNoFormat;
        profilePresent[i] = *profile != 0;
        levelPresent[i] = *level != 0;
    }
    if (subLayers > 0 && !reader.skip(2 * (8 - subLayers)))
        return kNoFormat;
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if (profilePresent[i] && !reader.skip(88))
            return kNoFormat;
        if (levelPresent[i] && !reader.skip(8))
            return kNoFormat;
    }

    if (!reader.ue()) // sequence parameter set id
        return kNoFormat;
    const auto chromaFormat = reader.ue();
    if (!chromaFormat || *chromaFormat > 3)
        return kNoFormat;
    if (*chromaFormat == 3 && !reader.bits(1)) // separate colour planes
        return kNoFormat;
    if (!reader.ue() || !reader.ue()) // width, height
        return kNoFormat;
    const auto window = reader.bits(1);
    if (!window)
        return kNoFormat;
    if (*window) {
        for (int i = 0; i < 4; ++i) {
            if (!reader.ue())
                return kNoFormat;
        }
    }
    const auto lumaMinus8 = reader.ue();
    const auto chromaMinus8 = reader.ue();
    if (!lumaMinus8 || !chromaMinus8)
        return kNoFormat;
    if (*chromaFormat != 0 && *chromaMinus8 != *lumaMinus8)
        return kNoFormat;
    return formatFor(*lumaMinus8 + 8, *chromaFormat);
}

std::uint32_t bigEndian16(const std::uint8_t *p)
{
    return (std::uint32_t{p[0]} << 8) | p[1];
}

int fromConfigurationRecord(const std::uint8_t *data, std::size_t size)
{
    const std::size_t arrays = data[22];
    std::size_t position = 23;
    for (std::size_t a = 0; a < arrays; ++a) {
        if (size - position < 3)
            return kNoFormat;
        const std::uint32_t units = bigEndian16(data + position + 1);
        position += 3;
        for (std::uint32_t u = 0; u < units; ++u) {
            if (size - position < 2)
                return kNoFormat;
            const std::size_t length = bigEndian16(data + position);
            position += 2;
            if (size - position < length)
                return kNoFormat;
            const int format = hevcSpsPixelFormat(data + position, length);
            if (format != kNoFormat)
                return format;
            position += length;
        }
    }
    return kNoFormat;
}

// Offset of the next 00 00 01 at or after `from`, or `size` when none.
std::size_t nextStartCode(const std::uint8_t *data, std::size_t size, std::size_t from)
{
    for (std::size_t i = from; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return size;
}

int fromAnnexB(const std::uint8_t *data, std::size_t size)
{
    std::size_t start = nextStartCode(data, size, 0);
    while (start < size) {
        const std::size_t begin = start + 3;
        const std::size_t next = nextStartCode(data, size, begin);
        std::size_t end = next;
        while (end > begin && data[end - 1] == 0)
            --end;
        const int format = hevcSpsPixelFormat(data + begin, end - begin);
        if (format != kNoFormat)
            return format;
        start = next;
    }
    return kNoFormat;
}

} // namespace

std::vector<std::uint8_t> hevcRbsp(const std::uint8_t *bytes, std::size_t size)
{
    std::vector<std::uint8_t> out;
    if (!bytes)
        return out;
    out.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

int hevcSpsPixelFormat(const std::uint8_t *nal, std::size_t size)
{
    if (!nal || size < 3)
        return kNoFormat;
    if ((nal[0] & 0x7f) != 0x42 || nal[1] > 7)
        return kNoFormat;
    return parseSps(hevcRbsp(nal + 2, size - 2));
}

int hevcExtradataPixelFormat(const std::uint8_t *data, std::size_t size)
{
    if (!data || size < 3)
        return kNoFormat;
    if (size >= 23 && data[0] == 1)
        return fromConfigurationRecord(data, size);
    return fromAnnexB(data, size);
}

} // namespace codec::detail
