#include "modules/video/runtime/LayerGeometry.h"

#include "engine/videoengine/LayerPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using video::CanvasLayer;
using namespace video::detail;

CanvasLayer layer(const QString &source, QRectF area, qint32 fit, qint32 z = 0)
{
    CanvasLayer l;
    l.source = source;
    l.area = area;
    l.fit = fit;
    l.z = z;
    return l;
}

TEST(LayerGeometry, CanvasRectanglesScaleIntoTheItem)
{
    EXPECT_EQ(canvasRectToItem({192, 108, 960, 540}, {0, 0, 960, 540}, {1920, 1080}), QRectF(96, 54, 480, 270));
    EXPECT_EQ(canvasRectToItem({192, 108, 960, 540}, {10, 20, 960, 540}, {0, 1080}), QRectF());
}

TEST(LayerGeometry, FitModesFollowTheLayerValues)
{
    struct Case
    {
        qint32 fit;
        QRectF rect;
        bool repeat;
    };
    // A 100 × 100 picture in a 400 × 100 area.
    const Case cases[] = {
        {2, {0, 0, 400, 100}, false},   // fills
        {1, {0, 0, 400, 100}, true},    // repeats four times
        {0, {150, 0, 100, 100}, false}, // fits inside, centred
        {7, {150, 0, 100, 100}, false}, // any other value fits too
    };
    for (const Case &c : cases) {
        const LayerQuad quad = computeLayerQuad(layer("a", {0, 0, 400, 100}, c.fit), {100, 100}, 0);
        EXPECT_EQ(quad.rect, c.rect) << c.fit;
        EXPECT_EQ(quad.repeat, c.repeat) << c.fit;
    }
    const LayerQuad tiled = computeLayerQuad(layer("a", {0, 0, 400, 100}, 1), {100, 100}, 0);
    EXPECT_DOUBLE_EQ(tiled.uMax - tiled.uMin, 4.0);
}

TEST(LayerGeometry, FoldedLayersAreKeyedBySourceAndSkipUnknownSizes)
{
    const QList<CanvasLayer> layers = {layer("top", {0, 0, 200, 20}, 2, 5), layer("none", {0, 0, 200, 20}, 2),
                                       layer("empty", {0, 0, 200, 20}, 2), layer("bottom", {0, 0, 200, 20}, 2, 1)};
    const QHash<QString, QSize> sizes = {{"top", {200, 20}}, {"empty", {0, 20}}, {"bottom", {100, 10}}};
    // A strip of 200 × 20 folded into two rows of 100 × 20 on a 100 × 40 raster.
    const QList<MappingQuad> mapping = {{QRect(0, 0, 100, 20), QRect(0, 0, 100, 20), 0},
                                        {QRect(100, 0, 100, 20), QRect(0, 20, 100, 20), 1}};
    const auto folded = computeFoldedLayerQuads(layers, sizes, {}, mapping, {100, 40}, 100, 40, {200, 20});

    // The engine's own result for the two kept layers.
    std::vector<videoengine::LayerPlacement> placements(2);
    placements[0].area = {0, 0, 200, 20};
    placements[0].fit = videoengine::SourceFit::Stretch;
    placements[0].z = 5;
    placements[0].sourceSize = {200, 20};
    placements[1] = placements[0];
    placements[1].z = 1;
    placements[1].sourceSize = {100, 10};
    const std::vector<videoengine::FoldBand> bands = {{{0, 0, 100, 20}, {0, 0, 100, 20}},
                                                      {{100, 0, 100, 20}, {0, 20, 100, 20}}};
    const auto expected = videoengine::computeFoldedLayerQuads(placements, bands, {100, 40}, 100, 40, {200, 20});
    ASSERT_EQ(folded.size(), qsizetype(expected.size()));
    ASSERT_EQ(folded.size(), 4);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const auto &e = expected[std::size_t(i)];
        EXPECT_EQ(folded[i].source, e.layerIndex == 0 ? QStringLiteral("top") : QStringLiteral("bottom"));
        EXPECT_EQ(folded[i].rect, QRectF(e.x, e.y, e.width, e.height));
        EXPECT_DOUBLE_EQ(folded[i].uMin, e.uLeft);
        EXPECT_DOUBLE_EQ(folded[i].uMax, e.uRight);
    }
    // Ascending z: the bottom layer's slices come first; the second band
    // lands on the raster's lower half.
    EXPECT_EQ(folded[0].source, QStringLiteral("bottom"));
    EXPECT_EQ(folded[3].source, QStringLiteral("top"));
    EXPECT_EQ(folded[3].rect, QRectF(0, 20, 100, 20));
    EXPECT_DOUBLE_EQ(folded[3].uMin, 0.5);
}

TEST(LayerGeometry, TransitionsFoldAndTakeTheIncomingDirection)
{
    TransitionPair pair;
    pair.incoming = layer("in", {0, 0, 200, 20}, 2);
    pair.incoming.transition.type = transitions::TransitionSpec::Push;
    pair.incoming.transition.direction = transitions::TransitionSpec::RightToLeft;
    pair.outgoing = layer("out", {0, 0, 200, 20}, 2);
    pair.incomingSize = {200, 20};
    pair.outgoingSize = {100, 20};

    videoengine::TransitionPlacement placement;
    placement.incoming.area = {0, 0, 200, 20};
    placement.incoming.fit = videoengine::SourceFit::Stretch;
    placement.incoming.sourceSize = {200, 20};
    placement.outgoing = placement.incoming;
    placement.outgoing.sourceSize = {100, 20};
    placement.direction = transitions::TransitionSpec::RightToLeft;
    const videoengine::TransitionAxis expected = videoengine::transitionAxis(placement);
    const videoengine::TransitionAxis axis = transitionAxis(pair);
    EXPECT_EQ(axis.perTile, expected.perTile);
    EXPECT_DOUBLE_EQ(axis.kA, expected.kA);
    EXPECT_DOUBLE_EQ(axis.kB, expected.kB);

    const QList<MappingQuad> mapping = {{QRect(0, 0, 100, 20), QRect(0, 0, 100, 20), 0},
                                        {QRect(100, 0, 100, 20), QRect(0, 20, 100, 20), 1}};
    const auto folded = computeFoldedTransitionQuads({pair, pair}, mapping, {100, 40}, 100, 40, {200, 20});
    const std::vector<videoengine::TransitionPlacement> both = {placement, placement};
    const std::vector<videoengine::FoldBand> bands = {{{0, 0, 100, 20}, {0, 0, 100, 20}},
                                                      {{100, 0, 100, 20}, {0, 20, 100, 20}}};
    const auto engine = videoengine::computeFoldedTransitionQuads(both, bands, {100, 40}, 100, 40, {200, 20});
    ASSERT_EQ(folded.size(), qsizetype(engine.size()));
    ASSERT_EQ(folded.size(), 4);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const auto &e = engine[std::size_t(i)];
        EXPECT_EQ(folded[i].pair, e.layerIndex);
        EXPECT_EQ(folded[i].incomingQuad.rect, QRectF(e.incoming.x, e.incoming.y, e.incoming.width, e.incoming.height));
        EXPECT_DOUBLE_EQ(folded[i].outgoingQuad.uMax, e.outgoing.uRight);
        EXPECT_DOUBLE_EQ(folded[i].axisStart, e.uStart);
        EXPECT_DOUBLE_EQ(folded[i].axisEnd, e.uEnd);
    }
}

TEST(LayerGeometry, OverlayLayersSitOnTheirHighestBackdrop)
{
    const CanvasLayer bare = video::overlayLayer("score", {0, 0, 100, 50}, "area1", {});
    EXPECT_EQ(bare.z, 0);
    EXPECT_TRUE(bare.backdrop.isEmpty());
    EXPECT_EQ(bare.kind, CanvasLayer::OverlayPicture);
    EXPECT_EQ(bare.fit, 2);

    CanvasLayer under = layer("clip", {0, 0, 100, 50}, 1, -3);
    under.clip = {10, 0, 50, 50};
    under.opacity = 0.5;
    under.scroll = 2.0;
    const CanvasLayer over = video::overlayLayer("score", {0, 0, 100, 50}, "area1",
                                                 {under, layer("other", {0, 0, 10, 10}, 2, -7)});
    EXPECT_EQ(over.z, -3);
    ASSERT_EQ(over.backdrop.size(), 2);
    EXPECT_EQ(over.backdrop[0], (video::BackdropLayer{"clip", {0, 0, 100, 50}, {10, 0, 50, 50}, 1, 0.5, 2.0}));
    EXPECT_EQ(over.areaKey, QStringLiteral("area1"));

    // Copies share the backdrop list.
    const CanvasLayer copy = over;
    EXPECT_TRUE(copy.backdrop.isSharedWith(over.backdrop));
}

} // namespace
