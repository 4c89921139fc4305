// LED strip measures, folds and resizing in cabinets, including sizes that
// leave the int range.

#include "modules/outputs/config/SurfaceCabinets.h"
#include "modules/outputs/models/SurfaceGeometry.h"
#include "modules/outputs/models/SurfaceMapping.h"

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();

SurfaceSection section(const QString &id, int wide, int high)
{
    return SurfaceSection{id, id, wide, high};
}

SurfaceSection run(int wide, int high)
{
    return SurfaceSection{QString::fromLatin1(kUnassignedRunId), QString(), wide, high};
}

SurfaceGeometry geometry(QList<SurfaceSection> sections, Cabinet cabinet = {192, 96, 10.0})
{
    return SurfaceGeometry{cabinet, std::move(sections)};
}

TEST(SurfaceGeometry, MeasuresAStripOfTwoSections)
{
    const SurfaceGeometry g = geometry({section("A", 10, 1), section("B", 6, 2)});
    EXPECT_EQ(g.resolution(), QSize(3072, 192));
    EXPECT_EQ(g.sectionRectPx(1), QRect(1920, 0, 1152, 192));
    EXPECT_EQ(g.sectionRectPx(0), QRect(0, 0, 1920, 96));
    EXPECT_EQ(g.lengthCabinets(), 16);
    EXPECT_DOUBLE_EQ(g.lengthMm(), 30720.0);
    EXPECT_DOUBLE_EQ(g.sectionOriginMm(1), 19200.0);
    EXPECT_EQ(g.sectionOriginCabinets(0), 0);
    EXPECT_EQ(g.sectionOriginCabinets(2), 0);
    EXPECT_EQ(g.indexOfId(QStringLiteral("B")), 1);
    EXPECT_EQ(g.indexOfId(QString()), -1);
    EXPECT_EQ(g.indexOfRole(QStringLiteral("C")), -1);

    const SurfaceGeometry withEmpty = geometry({section("A", 0, 3), section("B", 2, 1)});
    EXPECT_TRUE(withEmpty.sectionRectPx(0).isNull()) << "no width, no rectangle";
    EXPECT_EQ(withEmpty.resolution().height(), 288) << "it still counts toward the height";

    const SurfaceGeometry bare = geometry({});
    EXPECT_FALSE(bare.isCabinetConfigured());
    EXPECT_FALSE(bare.resolution().isValid());
    EXPECT_DOUBLE_EQ(geometry({section("A", 4, 1)}, {192, 96, 0.0}).lengthMm(), 0.0);
    EXPECT_EQ(geometry({run(3, 1)}).indexOfRole(QString()), 0);
}

TEST(SurfaceGeometry, FoldsTheStripIntoRows)
{
    const SurfaceGeometry strip = geometry({section("A", 25, 1)});
    struct Case
    {
        const char *name;
        SurfaceMapping mapping;
        int quads;
        QSize extent;
        QSize raster;
    };
    const Case cases[] = {
        {"three rows", {10, 3, 0, 0, 0, 0}, 3, QSize(1920, 288), QSize(1920, 288)},
        {"rows beyond the strip give none", {10, 5, 0, 0, 0, 0}, 3, QSize(1920, 288), QSize(1920, 288)},
        {"origin included", {10, 3, 8, 4, 0, 0}, 3, QSize(1928, 292), QSize(1928, 292)},
        {"raster given", {10, 3, 0, 0, 1920, 1080}, 3, QSize(1920, 288), QSize(1920, 1080)},
        {"negative origin is incomplete", {10, 3, -1, 0, 0, 0}, 0, QSize(-1, -1), QSize(-1, -1)},
        {"no rows", {10, 0, 0, 0, 0, 0}, 0, QSize(-1, -1), QSize(-1, -1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mappingQuads(strip, c.mapping).size(), c.quads);
        EXPECT_EQ(foldExtent(strip, c.mapping), c.extent);
        EXPECT_EQ(rasterFor(strip, c.mapping), c.raster);
    }
    const QList<MappingQuad> quads = mappingQuads(strip, {10, 3, 0, 0, 0, 0});
    ASSERT_EQ(quads.size(), 3);
    EXPECT_EQ(quads.at(2), (MappingQuad{QRect(3840, 0, 960, 96), QRect(0, 192, 960, 96), 2}));
}

// Sizes from JSON or the editor are not bounded: a measure that leaves the
// int range gives the neutral answer rather than a wrapped one.
TEST(SurfaceGeometry, MeasuresBeyondTheIntRangeAreNeutral)
{
    const SurfaceGeometry huge = geometry({section("A", 65536, 1)}, {65536, 96, 10.0});
    EXPECT_EQ(huge.resolution(), QSize(-1, -1));
    EXPECT_TRUE(huge.sectionRectPx(0).isNull());
    EXPECT_TRUE(mappingQuads(huge, {512, 512, 0, 0, 0, 0}).isEmpty());
    EXPECT_EQ(foldExtent(huge, {512, 512, 0, 0, 0, 0}), QSize(-1, -1));

    const SurfaceGeometry twoMax = geometry({section("A", kIntMax, 1), section("B", kIntMax, 1)}, {1, 1, 1.0});
    EXPECT_EQ(twoMax.lengthCabinets(), kIntMax) << "sums saturate";
    EXPECT_EQ(twoMax.sectionOriginCabinets(1), kIntMax);
    EXPECT_EQ(twoMax.resolution(), QSize(-1, -1));
    EXPECT_TRUE(twoMax.sectionRectPx(1).isNull());
    EXPECT_EQ(cabinetCount(twoMax), kIntMax);
    EXPECT_GT(twoMax.lengthMm(), 0.0);

    const SurfaceGeometry strip = geometry({section("A", 25, 1)});
    EXPECT_TRUE(mappingQuads(strip, {10, 3, 2147483000, 0, 0, 0}).isEmpty()) << "the target's right edge wraps";
    EXPECT_TRUE(mappingQuads(strip, {10, 3, 0, 2147483600, 0, 0}).isEmpty()) << "a row's bottom edge wraps";
    EXPECT_EQ(foldExtent(strip, {10, 3, 0, 2147483600, 0, 0}), QSize(-1, -1));
    EXPECT_EQ(foldExtent(strip, {10, 3, 0, 2147483000, 0, 0}), QSize(1920, 2147483288)) << "what fits is unchanged";

    const SurfaceGeometry tall = geometry({section("A", 1, kIntMax)}, {1, 2, 0.0});
    EXPECT_EQ(tall.resolution(), QSize(-1, -1));
}

TEST(SurfaceCabinets, ResizingRewritesOnlyTheUnassignedRun)
{
    const SurfaceSection a = section("A", 4, 1);
    struct Case
    {
        const char *name;
        int wide;
        int high;
        QList<SurfaceSection> expected;
        int cabinetsHigh;
    };
    const Case cases[] = {
        {"longer and taller", 10, 2, {a, run(6, 2)}, 2},
        {"shorter than the sections", 3, 1, {a}, 1},
        {"only taller", 4, 3, {a, run(0, 3)}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceGeometry g = geometry({a, run(2, 1)});
        setSurfaceCabinets(g, c.wide, c.high);
        EXPECT_EQ(g.sections, c.expected);
        EXPECT_EQ(cabinetsHigh(g), c.cabinetsHigh);
    }

    SurfaceGeometry empty = geometry({});
    setSurfaceCabinets(empty, cabinetsWide(empty), cabinetsHigh(empty));
    EXPECT_TRUE(empty.sections.isEmpty()) << "a new surface has no sections";

    const SurfaceGeometry counted = geometry({section("A", 4, 1), section("B", 3, 2), run(2, 3)});
    EXPECT_EQ(cabinetCount(counted), 16);
    EXPECT_EQ(assignedSectionCount(counted), 2);
    EXPECT_EQ(assignedGeometry(counted).sections.size(), 2);
    EXPECT_EQ(cabinetsWide(counted), 9);
}

TEST(SurfaceJson, HostileInputReadsAsDefaults)
{
    const QJsonObject sections{
        {QStringLiteral("cabinet"), QJsonArray{1, 2}},
        {QStringLiteral("sections"),
         QJsonArray{QStringLiteral("junk"),
                    QJsonObject{{QStringLiteral("id"), QString()}, {QStringLiteral("tilesWide"), -4},
                                {QStringLiteral("tilesHigh"), 0}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("s")}, {QStringLiteral("role"), 7},
                                {QStringLiteral("tilesWide"), 1.5},
                                {QStringLiteral("tilesHigh"), QJsonObject{{QStringLiteral("x"), 1}}}}}}};
    const SurfaceGeometry read = SurfaceGeometry::fromJson(sections);
    EXPECT_EQ(read.cabinet, Cabinet{});
    ASSERT_EQ(read.sections.size(), 3);
    EXPECT_EQ(read.sections.at(0).tilesWide, 0);
    EXPECT_EQ(read.sections.at(0).tilesHigh, 1);
    EXPECT_EQ(read.sections.at(1).tilesWide, 0);
    EXPECT_EQ(read.sections.at(1).tilesHigh, 1);
    EXPECT_EQ(read.sections.at(0).id.size(), 36) << "a fresh id for a section that is not an object";
    EXPECT_NE(read.sections.at(1).id, SurfaceGeometry::fromJson(sections).sections.at(1).id)
        << "a fresh id on every read";
    EXPECT_EQ(read.sections.at(2), (SurfaceSection{QStringLiteral("s"), QString(), 0, 1}));

    const SurfaceMapping mapping = SurfaceMapping::fromJson({{QStringLiteral("cabinetsPerRow"), 900},
                                                             {QStringLiteral("rows"), -3},
                                                             {QStringLiteral("originX"), -7},
                                                             {QStringLiteral("rasterW"), -1},
                                                             {QStringLiteral("rasterH"), QStringLiteral("9")}});
    EXPECT_EQ(mapping, (SurfaceMapping{512, 0, -7, 0, 0, 0}));

    const SurfaceGeometry g = geometry({section("A", 4, 2), run(3, 2)});
    EXPECT_EQ(SurfaceGeometry::fromJson(g.toJson()), g);
    const SurfaceMapping full{10, 3, 8, 4, 1920, 1080};
    EXPECT_EQ(SurfaceMapping::fromJson(full.toJson()), full);
}

} // namespace
