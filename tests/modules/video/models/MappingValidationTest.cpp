// The fold checks an installer reads, character for character, and the
// numbered cells of the mapping check.

#include "modules/video/models/CommissioningPatterns.h"
#include "modules/video/models/MappingValidation.h"
#include "tests/modules/video/VideoConfigTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace video_test;

// 40 cabinets of 100 x 50 in three sections, 12, 16 and 12 wide.
SurfaceGeometry strip40(const QString &thirdRole = QStringLiteral("Away end"))
{
    return surface(QStringLiteral("s"), {{QStringLiteral("a"), 12, QStringLiteral("Home end")},
                                         {QStringLiteral("b"), 16, QStringLiteral("Side")},
                                         {QStringLiteral("c"), 12, thirdRole}})
        .geometry;
}

QStringList messages(const QList<MappingIssue> &issues)
{
    QStringList texts;
    for (const MappingIssue &issue : issues)
        texts << QString::number(issue.severity) + QLatin1Char(' ') + issue.message;
    return texts;
}

const QString kCapacity = QStringLiteral(
    "0 The fold holds 30 of 40 cabinets \u2014 cabinets 31\u201340 (%1) do not show. Add a row or widen the rows.");

TEST(MappingValidation, IssuesInOrderWithTheOperatorsWording)
{
    // 10 x 4 covers 1000 x 200 px.
    const struct
    {
        const char *what;
        SurfaceGeometry geometry;
        SurfaceMapping fold;
        int maxTexture;
        QStringList expected;
    } cases[] = {
        {"too few rows", strip40(), fold(10, 3), 0, {kCapacity.arg(QStringLiteral("Away end"))}},
        {"too few rows, the third section without a role", strip40(QString()), fold(10, 3), 0,
         {kCapacity.arg(QStringLiteral("no section"))}},
        {"a raster exactly the fold's extent", strip40(), fold(10, 4, 1000, 200), 0, {}},
        {"a wider raster", strip40(), fold(10, 4, 1920, 200), 0,
         {QStringLiteral("2 The card raster is larger than the fold needs: 1000 \u00d7 200 of 1920 \u00d7 200 is "
                         "used, the rest stays black.")}},
        {"a narrower and lower raster", strip40(), fold(10, 4, 900, 150), 0,
         {QStringLiteral("0 The bands need 1000 px of width; the resolution is set to 900 px."),
          QStringLiteral("0 The rows need 200 px of height; the resolution is set to 150 px.")}},
        {"a raster of 0 x 0", strip40(), fold(10, 4), 0, {}},
        {"texture limit not known", surface(QStringLiteral("s"), {{QStringLiteral("a"), 96}}).geometry,
         fold(96, 1), 0, {}},
        {"a 9600 px strip on an 8192 px device", surface(QStringLiteral("s"), {{QStringLiteral("a"), 96}}).geometry,
         fold(48, 2), 8192,
         {QStringLiteral("0 Full-width content on this surface needs a 9600 px texture; this machine's maximum is "
                         "8192 px.")}},
        {"every check, errors before information", strip40(), fold(10, 3, 2000, 400), 2000,
         {kCapacity.arg(QStringLiteral("Away end")),
          QStringLiteral("0 Full-width content on this surface needs a 4000 px texture; this machine's maximum is "
                         "2000 px."),
          QStringLiteral("2 The card raster is larger than the fold needs: 1000 \u00d7 150 of 2000 \u00d7 400 is "
                         "used, the rest stays black.")}},
        {"no quads: nothing to check", strip40(), fold(0, 3), 100, {}},
        {"an unsized cabinet", surface(QStringLiteral("s"), {{QStringLiteral("a"), 4}}, {0, 0, 0.0}).geometry,
         fold(2, 1), 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messages(validateMapping(c.geometry, c.fold, c.maxTexture)), c.expected);
    }
}

TEST(MappingValidation, CellsNumberTheCabinetsAlongTheStripRowByRow)
{
    const QList<MappingCheckCell> cells = mappingCheckCells(strip40(), fold(12, 4));
    ASSERT_EQ(cells.size(), 40);
    QList<int> perBand(4, 0);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells.at(i).ordinal, i + 1);
        ++perBand[cells.at(i).band];
    }
    EXPECT_EQ(perBand, (QList<int>{12, 12, 12, 4}));
    EXPECT_EQ(cells.at(12).rect, QRect(0, 50, 100, 50)) << "cabinet 13 starts the second row";
    EXPECT_EQ(cells.last().rect, QRect(300, 150, 100, 50));

    EXPECT_TRUE(mappingCheckCells(strip40(), fold(0, 4)).isEmpty());
    EXPECT_TRUE(mappingCheckCells(surface(QStringLiteral("s"), {{QStringLiteral("a"), 4}}, {0, 50, 0.0}).geometry,
                                  fold(2, 2))
                    .isEmpty());
}

TEST(CommissioningPatterns, OnlyTheMappingCheckExactly)
{
    const QList<CommissioningPattern> patterns = commissioningPatterns();
    ASSERT_EQ(patterns.size(), 1);
    EXPECT_EQ(patterns.first().id, QStringLiteral("mappingCheck"));
    EXPECT_EQ(patterns.first().title, QStringLiteral("Mapping check"));
    EXPECT_TRUE(isCommissioningPattern(QStringLiteral("mappingCheck")));
    EXPECT_FALSE(isCommissioningPattern(QStringLiteral("MappingCheck")));
    EXPECT_FALSE(isCommissioningPattern(QString()));
}

} // namespace
