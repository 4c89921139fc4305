// The commissioning pattern of a canvas: the catalogue, setting and
// clearing, and the cells of the mapping check handed to the scene.

#include "tests/modules/video/manager/ManagerRig.h"

#include "modules/outputs/models/SurfaceOutput.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using managertest::ManagerFixture;
using video_test::fold;
using video_test::leg;
using video_test::surface;

QVariantMap cell(int x, int y, int ordinal, int band)
{
    return QVariantMap{{QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("w"), 100},
                       {QStringLiteral("h"), 50},
                       {QStringLiteral("ordinal"), ordinal},
                       {QStringLiteral("band"), band}};
}

class CanvasManagerPatternsTest : public ManagerFixture
{
protected:
    // Five cabinets of 100 x 50 folded three per row: a raster of 300 x 100.
    CanvasData *addStrip(const QString &name, std::optional<SurfaceMapping> mapping)
    {
        const QString surfaceId = name + QStringLiteral("-surface");
        EXPECT_TRUE(registry.upsert(
            surface(surfaceId, {{QStringLiteral("L"), 3}, {QStringLiteral("R"), 2}}, {100, 50, 5.0}, mapping)));
        CanvasData *canvas = addCanvas(name);
        canvas->setLegs({leg(surfaceId)});
        return canvas;
    }
};

TEST_F(CanvasManagerPatternsTest, MappingCheckCellsFollowTheFoldAndReachTheScene)
{
    CanvasData *strip = addStrip(QStringLiteral("Strip"), fold(3, 2));
    CanvasManager &m = start();
    const QString id = strip->canvasId();
    const QVariantList catalogue = m.commissioningPatterns();
    ASSERT_EQ(catalogue.size(), 1);
    EXPECT_EQ(catalogue.first().toMap().value(QStringLiteral("id")), QStringLiteral("mappingCheck"));
    EXPECT_FALSE(catalogue.first().toMap().value(QStringLiteral("label")).toString().isEmpty());

    EXPECT_TRUE(m.commissioningPatternCells(id).isEmpty()) << "no pattern shown";
    QSignalSpy changes(&m, &CanvasManager::commissioningPatternChanged);
    m.setCommissioningPattern(id, QStringLiteral("mappingCheck"));
    m.setCommissioningPattern(id, QStringLiteral("mappingCheck"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(m.commissioningPattern(id), QStringLiteral("mappingCheck"));

    const QVariantList cells{cell(0, 0, 1, 0), cell(100, 0, 2, 0), cell(200, 0, 3, 0), cell(0, 50, 4, 1),
                             cell(100, 50, 5, 1)};
    EXPECT_EQ(m.commissioningPatternCells(id), cells);
    const QVariantMap scene = m.commissioningSceneProperties(id);
    EXPECT_EQ(scene.value(QStringLiteral("rasterWidth")).toInt(), 300);
    EXPECT_EQ(scene.value(QStringLiteral("rasterHeight")).toInt(), 100);
    EXPECT_EQ(scene.value(QStringLiteral("patternCells")).toList(), cells);

    const QVariantMap unlisted = m.commissioningSceneProperties(QStringLiteral("nobody"));
    EXPECT_EQ(unlisted.value(QStringLiteral("rasterWidth")).toInt(), -1);
    EXPECT_EQ(unlisted.value(QStringLiteral("rasterHeight")).toInt(), -1);
    EXPECT_TRUE(unlisted.value(QStringLiteral("patternCells")).toList().isEmpty());
    EXPECT_TRUE(m.commissioningPatternCells(QStringLiteral("nobody")).isEmpty());
}

TEST_F(CanvasManagerPatternsTest, UnknownIdsClearAndStripsWithoutAFoldHaveNoCells)
{
    CanvasData *unfolded = addStrip(QStringLiteral("Unfolded"), std::nullopt);
    CanvasData *plain = addCanvas(QStringLiteral("Plain"));
    CanvasManager &m = start();
    QSignalSpy changes(&m, &CanvasManager::commissioningPatternChanged);

    m.setCommissioningPattern(unfolded->canvasId(), QStringLiteral("mappingCheck"));
    EXPECT_TRUE(m.commissioningPatternCells(unfolded->canvasId()).isEmpty());
    // Ids are exact: another case is not the pattern and clears it.
    m.setCommissioningPattern(unfolded->canvasId(), QStringLiteral("MappingCheck"));
    EXPECT_EQ(m.commissioningPattern(unfolded->canvasId()), QString());
    EXPECT_EQ(changes.count(), 2);
    m.setCommissioningPattern(plain->canvasId(), QStringLiteral("bogus"));
    m.setCommissioningPattern(plain->canvasId(), QString());
    EXPECT_EQ(changes.count(), 2);

    // Disabling forgets the pattern without telling the scene.
    m.setCommissioningPattern(plain->canvasId(), QStringLiteral("mappingCheck"));
    EXPECT_EQ(changes.count(), 3);
    m.setCanvasEnabled(plain->canvasId(), false);
    EXPECT_EQ(m.commissioningPattern(plain->canvasId()), QString());
    EXPECT_EQ(changes.count(), 3);
}

} // namespace
