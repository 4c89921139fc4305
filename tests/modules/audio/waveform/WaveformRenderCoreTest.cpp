#include "modules/audio/waveform/WaveformRenderCore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WaveformRenderCore;
using WfhxFormat::WaveformBlock;
using WfhxFormat::WaveformData;
using WfhxFormat::WaveformLevel;

namespace {

ColorScheme scheme()
{
    return {QColor("#5b9bd5"), QColor("#a8cdf0"), QColor("#3d7ab8"), QColor("#5b9bd5"),
            QColor("#9fc7ec"), QColor("#1e2024"), QColor("#ff5252"), QColor("#ffd24a")};
}

// Five levels at 48 kHz whose blocks carry their own index in `rms`, so a
// column shows which block it read.
WaveformData indexed(double seconds)
{
    WaveformData data;
    data.sampleRate = 48000;
    data.duration = seconds;
    data.totalSamples = static_cast<std::uint64_t>(seconds * 48000);
    for (int size : {256, 1024, 4096, 16384, 65536}) {
        WaveformLevel level;
        level.blockSize = size;
        const auto count = static_cast<int>(std::ceil(data.totalSamples / double(size)));
        for (int i = 0; i < count; ++i)
            level.blocks.append(WaveformBlock{-0.5f, 0.5f, float(i) / float(count), 0.2f, 0.3f, 0.1f});
        level.blockCount = count;
        data.levels.append(level);
    }
    return data;
}

float top(const QList<Vertex> &v, qsizetype first)
{
    return v[first].y;
}

TEST(WaveformRenderCore, LevelOfDetailIsTheCoarsestWithABlockPerPixel)
{
    EXPECT_EQ(selectLevel(WaveformData{}, 5000), 0);
    const WaveformData data = indexed(2);
    struct Row
    {
        double samplesPerPixel;
        int level;
    };
    for (const Row &row : {Row{1, 0}, Row{100, 0}, Row{256, 0}, Row{1023, 0}, Row{1024, 1}, Row{5000, 2},
                           Row{16384, 3}, Row{65536, 4}, Row{1e9, 4}}) {
        SCOPED_TRACE(row.samplesPerPixel);
        EXPECT_EQ(selectLevel(data, row.samplesPerPixel), row.level);
    }
}

TEST(WaveformRenderCore, ColumnColourMixesTintsAndBody)
{
    const ColorScheme s = scheme();
    // No band energy: equal thirds of the tints, at full brightness.
    const QColor thirds = columnColor(s, 0, 0, 0, 1.0f);
    const auto expected = [&](auto get) {
        return 0.5 * (get(s.lowTint) + get(s.midTint) + get(s.highTint)) / 3 + 0.5 * get(s.body);
    };
    EXPECT_NEAR(thirds.redF(), expected([](const QColor &c) { return c.redF(); }), 1e-3);
    EXPECT_NEAR(thirds.blueF(), expected([](const QColor &c) { return c.blueF(); }), 1e-3);
    EXPECT_EQ(thirds.alpha(), 255);
    // Silence at a quarter; an amplitude above 1 counts as 1.
    const QColor quiet = columnColor(s, 0, 0, 0, 0.0f);
    EXPECT_NEAR(quiet.blueF(), thirds.blueF() * 0.25, 1e-3);
    EXPECT_EQ(columnColor(s, 0, 0, 0, 7.0f), thirds);
    // All bass leans to the low tint.
    const QColor bass = columnColor(s, 1, 0, 0, 1.0f);
    EXPECT_NEAR(bass.redF(), 0.5 * s.lowTint.redF() + 0.5 * s.body.redF(), 1e-3);
}

TEST(WaveformRenderCore, NothingToDrawGivesNoGeometry)
{
    const WaveformData data = indexed(1);
    WaveformData noBlocks = data;
    noBlocks.levels[0].blocks.clear();
    struct Row
    {
        const char *name;
        WaveformData data;
        int level;
        double x0, x1, pps;
    };
    const std::vector<Row> rows{
        {"no levels", WaveformData{}, 0, 0, 100, 100}, {"no blocks", noBlocks, 0, 0, 100, 100},
        {"negative level", data, -1, 0, 100, 100},     {"level past the end", data, 5, 0, 100, 100},
        {"zero pixels per second", data, 0, 0, 100, 0}, {"zero width", data, 0, 40, 40, 100},
        {"span left of the track", data, 0, -50, -1, 100}, {"span right of the track", data, 0, 200, 300, 100},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(buildBodyGeometry(row.data, row.level, row.x0, row.x1, row.pps, 50, 50, 0, scheme()).isEmpty());
    }
}

TEST(WaveformRenderCore, ColumnsAreTwoRectanglesPeakFirst)
{
    const WaveformData data = indexed(1);
    const QList<Vertex> v = buildBodyGeometry(data, 0, 0, 10, 100, 50, 40, 0, scheme());
    ASSERT_EQ(v.size(), 10 * 12);
    // Peak 0.5 → 20 px each side; the RMS core under it, brighter.
    EXPECT_FLOAT_EQ(top(v, 0), 30.0f);
    EXPECT_FLOAT_EQ(v[2].y, 70.0f);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].x, 1.0f);
    EXPECT_GT(v[6].b, v[0].b);
    for (const Vertex &vertex : v)
        ASSERT_EQ(vertex.a, 255);
}

TEST(WaveformRenderCore, SpanIsCutToTheTrackAndTheLastPartialColumnDropped)
{
    // 1.007 s at 100 px/s is 100.7 px wide: columns 0 to 99.
    const WaveformData data = indexed(1.007);
    const QList<Vertex> v = buildBodyGeometry(data, 0, -30, 500, 100, 50, 40, 0, scheme());
    ASSERT_EQ(v.size(), 100 * 12);
    EXPECT_FLOAT_EQ(v.first().x, 0.0f);
    EXPECT_FLOAT_EQ(v[v.size() - 12].x, 99.0f);
    // A fractional span starts at its floor column.
    EXPECT_FLOAT_EQ(buildBodyGeometry(data, 0, 10.6, 12.2, 100, 50, 40, 0, scheme()).first().x, 10.0f);
}

TEST(WaveformRenderCore, VolumeScalesWithoutFloorAndCapsAtFullHeight)
{
    WaveformData loud = indexed(1);
    for (WaveformBlock &b : loud.levels[0].blocks) {
        b.min = -2.0f;
        b.max = 1.5f;
        b.rms = 1.0f;
    }
    struct Row
    {
        const char *name;
        const WaveformData *data;
        double db;
        float peakTop;
    };
    const WaveformData plain = indexed(1);
    const std::vector<Row> rows{
        {"as stored", &plain, 0, 30.0f},
        {"-6 dB about half", &plain, -6, 50.0f - 40.0f * 0.5f * 0.501187f},
        {"-120 dB nearly flat", &plain, -120, 50.0f - 40.0f * 0.5f * 1e-6f},
        {"peak above full scale", &loud, 0, 10.0f},
        {"positive volume", &plain, 12, 10.0f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<Vertex> v = buildBodyGeometry(*row.data, 0, 0, 1, 100, 50, 40, row.db, scheme());
        ASSERT_EQ(v.size(), 12);
        EXPECT_NEAR(top(v, 0), row.peakTop, 1e-4);
    }
}

TEST(WaveformRenderCore, ColumnsReadTheBlockUnderTheirCentre)
{
    const WaveformData data = indexed(1);
    // 4000 px/s is 12 samples per pixel: about 21 neighbouring columns
    // share one 256-frame block.
    const QList<Vertex> fine = buildBodyGeometry(data, 0, 0, 30, 4000, 50, 40, 0, scheme());
    ASSERT_EQ(fine.size(), 30 * 12);
    EXPECT_FLOAT_EQ(fine[6].y, fine[12 * 20 + 6].y);
    EXPECT_NE(fine[6].y, fine[12 * 22 + 6].y);
    // At 100 px/s column 10 is centred at 0.105 s: block 19 of 188.
    const QList<Vertex> coarse = buildBodyGeometry(data, 0, 10, 11, 100, 50, 40, 0, scheme());
    const float rms = data.levels[0].blocks[19].rms;
    EXPECT_NEAR(coarse[6].y, 50 - rms * 40, 1e-4);
}

} // namespace
