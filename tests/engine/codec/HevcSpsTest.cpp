#include "engine/codec/HevcSps.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter
{
public:
    void bits(std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1u);
    }

    void ue(std::uint64_t value)
    {
        const std::uint64_t coded = value + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        bits(0, length);
        bits(coded, length + 1);
    }

    // Stop bit and zero padding to a whole byte.
    Bytes finish()
    {
        bit(1);
        while (m_count % 8)
            bit(0);
        return m_bytes;
    }

private:
    void bit(std::uint64_t b)
    {
        if (m_count % 8 == 0)
            m_bytes.push_back(0);
        if (b)
            m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_count % 8));
        ++m_count;
    }

    Bytes m_bytes;
    std::size_t m_count = 0;
};

// Inserts emulation-prevention bytes as an encoder must.
Bytes escape(const Bytes &rbsp)
{
    Bytes out;
    int zeros = 0;
    for (const std::uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

struct Sps
{
    int subLayersMinus1 = 0;
    unsigned profilePresent = 0; // one bit per sub-layer
    unsigned levelPresent = 0;
    std::uint64_t chromaFormat = 1;
    std::uint64_t width = 1920;
    std::uint64_t height = 1080;
    bool window = false;
    std::uint64_t lumaDepth = 8;
    std::uint64_t chromaDepth = 8;
};

Bytes spsNal(const Sps &s)
{
    BitWriter w;
    w.bits(0, 4); // video parameter set id
    w.bits(static_cast<std::uint64_t>(s.subLayersMinus1), 3);
    w.bits(1, 1);
    w.bits(0, 48); // general profile, tier and level: mostly zero bits
    w.bits(0, 48);
    for (int i = 0; i < s.subLayersMinus1; ++i) {
        w.bits((s.profilePresent >> i) & 1u, 1);
        w.bits((s.levelPresent >> i) & 1u, 1);
    }
    if (s.subLayersMinus1 > 0)
        w.bits(0, 2 * (8 - s.subLayersMinus1));
    for (int i = 0; i < s.subLayersMinus1; ++i) {
        if ((s.profilePresent >> i) & 1u) {
            w.bits(0, 44);
            w.bits(0, 44);
        }
        if ((s.levelPresent >> i) & 1u)
            w.bits(0x5d, 8);
    }
    w.ue(0); // sequence parameter set id
    w.ue(s.chromaFormat);
    if (s.chromaFormat == 3)
        w.bits(0, 1);
    w.ue(s.width);
    w.ue(s.height);
    w.bits(s.window ? 1 : 0, 1);
    if (s.window) {
        for (int i = 0; i < 4; ++i)
            w.ue(static_cast<std::uint64_t>(i) * 2);
    }
    w.ue(s.lumaDepth - 8);
    w.ue(s.chromaDepth - 8);
    w.ue(4); // log2 of the maximum picture order count, minus 4; never read
    Bytes nal = {0x42, 0x01};
    const Bytes payload = escape(w.finish());
    nal.insert(nal.end(), payload.begin(), payload.end());
    return nal;
}

int formatOf(const Bytes &nal)
{
    return codec::detail::hevcSpsPixelFormat(nal.data(), nal.size());
}

TEST(HevcSps, RbspDropsOnlyEmulationPreventionBytes)
{
    struct Case
    {
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 3, 1}, {0, 3, 1}},
        {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}},
        {{0, 0, 0, 3, 2}, {0, 0, 0, 2}},
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{3}, {3}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codec::detail::hevcRbsp(c.in.data(), c.in.size()), c.out);
}

TEST(HevcSps, FormatFromDepthAndChroma)
{
    struct Case
    {
        const char *name;
        Sps sps;
        int expected;
    };
    auto sps = [](std::uint64_t chroma, std::uint64_t luma, std::uint64_t chromaDepth) {
        Sps s;
        s.chromaFormat = chroma;
        s.lumaDepth = luma;
        s.chromaDepth = chromaDepth;
        return s;
    };
    Sps subLayers = sps(1, 10, 10);
    subLayers.subLayersMinus1 = 3;
    subLayers.profilePresent = 0b101;
    subLayers.levelPresent = 0b011;
    Sps window = sps(2, 12, 12);
    window.window = true;
    window.width = 3840;
    window.height = 2160;

    const Case cases[] = {
        {"8-bit 4:2:0", sps(1, 8, 8), AV_PIX_FMT_YUV420P},
        {"9-bit 4:2:0", sps(1, 9, 9), AV_PIX_FMT_YUV420P9LE},
        {"10-bit 4:2:0", sps(1, 10, 10), AV_PIX_FMT_YUV420P10LE},
        {"12-bit 4:2:0", sps(1, 12, 12), AV_PIX_FMT_YUV420P12LE},
        {"8-bit 4:2:2", sps(2, 8, 8), AV_PIX_FMT_YUV422P},
        {"10-bit 4:2:2", sps(2, 10, 10), AV_PIX_FMT_YUV422P10LE},
        {"8-bit 4:4:4", sps(3, 8, 8), AV_PIX_FMT_YUV444P},
        {"12-bit 4:4:4", sps(3, 12, 12), AV_PIX_FMT_YUV444P12LE},
        {"8-bit monochrome", sps(0, 8, 8), AV_PIX_FMT_GRAY8},
        {"monochrome ignores the chroma depth", sps(0, 10, 8), AV_PIX_FMT_GRAY10LE},
        {"12-bit monochrome", sps(0, 12, 12), AV_PIX_FMT_GRAY12LE},
        {"sub-layers with profiles and levels", subLayers, AV_PIX_FMT_YUV420P10LE},
        {"conformance window", window, AV_PIX_FMT_YUV422P12LE},
        {"11-bit", sps(1, 11, 11), -1},
        {"16-bit", sps(1, 16, 16), -1},
        {"chroma depth differs", sps(1, 10, 8), -1},
        {"chroma format 4", sps(4, 8, 8), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatOf(spsNal(c.sps)), c.expected) << c.name;
}

TEST(HevcSps, OnlyASequenceParameterSetOfTheBaseLayerIsRead)
{
    const Bytes good = spsNal(Sps{});
    ASSERT_EQ(formatOf(good), AV_PIX_FMT_YUV420P);

    Bytes forbiddenBit = good;
    forbiddenBit[0] |= 0x80;
    EXPECT_EQ(formatOf(forbiddenBit), AV_PIX_FMT_YUV420P);

    Bytes pictureSet = good;
    pictureSet[0] = 0x44; // NAL type 34
    EXPECT_EQ(formatOf(pictureSet), -1);

    Bytes otherLayer = good;
    otherLayer[1] = 0x09;
    EXPECT_EQ(formatOf(otherLayer), -1);

    EXPECT_EQ(codec::detail::hevcSpsPixelFormat(good.data(), 2), -1);
    EXPECT_EQ(codec::detail::hevcSpsPixelFormat(nullptr, 0), -1);
}

TEST(HevcSps, EveryTruncationGivesNoFormatOrTheRightOne)
{
    Sps layered;
    layered.lumaDepth = 10;
    layered.chromaDepth = 10;
    layered.subLayersMinus1 = 2;
    layered.profilePresent = 0b11;
    layered.levelPresent = 0b10;
    const Bytes full = spsNal(layered);
    ASSERT_EQ(formatOf(full), AV_PIX_FMT_YUV420P10LE);

    int unknown = 0;
    for (std::size_t size = 0; size < full.size(); ++size) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)); // exact size, so overreads show
        const int format = formatOf(cut);
        EXPECT_TRUE(format == -1 || format == AV_PIX_FMT_YUV420P10LE) << size;
        unknown += format == -1;
    }
    EXPECT_GT(unknown, 30);
}

TEST(HevcSps, OverlongExpGolombCodeGivesNoFormat)
{
    BitWriter w;
    w.bits(0, 8);
    w.bits(0, 96);
    w.bits(0, 40); // 40 leading zeros where the parameter set id is read
    w.bits(1, 1);
    w.bits(0, 40);
    Bytes nal = {0x42, 0x01};
    const Bytes payload = escape(w.finish());
    nal.insert(nal.end(), payload.begin(), payload.end());
    EXPECT_EQ(formatOf(nal), -1);
}

Bytes configurationRecord(const std::vector<std::pair<std::uint8_t, std::vector<Bytes>>> &arrays)
{
    Bytes record(22, 0);
    record[0] = 1;
    record.push_back(static_cast<std::uint8_t>(arrays.size()));
    for (const auto &[type, units] : arrays) {
        record.push_back(type);
        record.push_back(static_cast<std::uint8_t>(units.size() >> 8));
        record.push_back(static_cast<std::uint8_t>(units.size()));
        for (const Bytes &unit : units) {
            record.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
            record.push_back(static_cast<std::uint8_t>(unit.size()));
            record.insert(record.end(), unit.begin(), unit.end());
        }
    }
    return record;
}

int extradataFormat(const Bytes &data)
{
    return codec::detail::hevcExtradataPixelFormat(data.data(), data.size());
}

TEST(HevcSps, ConfigurationRecordTakesTheFirstUnitThatGivesAFormat)
{
    Sps tenBit;
    tenBit.lumaDepth = 10;
    tenBit.chromaDepth = 10;
    const Bytes videoSet = {0x40, 0x01, 0x0c, 0x01, 0xff};
    const Bytes broken = {0x42, 0x01, 0x00};
    const Bytes record = configurationRecord({{0x20, {videoSet}}, {0x21, {broken, spsNal(tenBit), spsNal(Sps{})}}});
    EXPECT_EQ(extradataFormat(record), AV_PIX_FMT_YUV420P10LE);

    // Cut anywhere, the record is read only as far as it goes.
    for (std::size_t size = 0; size < record.size(); ++size) {
        const Bytes cut(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size));
        const int format = extradataFormat(cut);
        EXPECT_TRUE(format == -1 || format == AV_PIX_FMT_YUV420P10LE) << size;
    }

    // Counts and lengths that claim more than there is.
    Bytes lying = configurationRecord({{0x21, {spsNal(tenBit)}}});
    lying[22] = 200;
    lying[24] = 0xff;
    lying[26] = 0xff;
    EXPECT_EQ(extradataFormat(lying), -1);
}

TEST(HevcSps, AnnexBUnitsAreSplitAtStartCodes)
{
    Sps s422;
    s422.chromaFormat = 2;
    const Bytes sps = spsNal(s422);

    Bytes stream = {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 0, 1};
    stream.insert(stream.end(), sps.begin(), sps.end());
    stream.insert(stream.end(), {0, 0, 1, 0x44, 0x01, 0xc1, 0, 0});
    EXPECT_EQ(extradataFormat(stream), AV_PIX_FMT_YUV422P);

    for (std::size_t size = 0; size < stream.size(); ++size) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
        const int format = extradataFormat(cut);
        EXPECT_TRUE(format == -1 || format == AV_PIX_FMT_YUV422P) << size;
    }

    EXPECT_EQ(extradataFormat({0, 0, 1}), -1);
    EXPECT_EQ(extradataFormat({0, 0}), -1);
    EXPECT_EQ(extradataFormat({}), -1);
}

} // namespace
