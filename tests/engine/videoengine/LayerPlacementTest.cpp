// Where a layer's picture lands and which part of it shows, on a plain
// canvas and folded across the bands of an LED raster.
#include "engine/videoengine/FoldQuads.h"
#include "engine/videoengine/LayerPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using videoengine::FoldBand;
using videoengine::LayerPlacement;
using videoengine::LayerQuad;
using videoengine::SourceFit;

LayerPlacement layer(geo::RectD area, SourceFit fit, geo::SizeI picture, geo::RectD clip = {})
{
    LayerPlacement p;
    p.area = area;
    p.fit = fit;
    p.sourceSize = picture;
    p.clip = clip;
    return p;
}

void expectRect(const geo::RectD &got, const geo::RectD &want, const std::string &what)
{
    EXPECT_DOUBLE_EQ(got.x, want.x) << what;
    EXPECT_DOUBLE_EQ(got.y, want.y) << what;
    EXPECT_DOUBLE_EQ(got.width, want.width) << what;
    EXPECT_DOUBLE_EQ(got.height, want.height) << what;
}

TEST(LayerPlacement, OneLayer)
{
    LayerPlacement scrolling = layer({0, 0, 960, 90}, SourceFit::Repeat, {1920, 1080});
    scrolling.scrollPerMs = 0.5;
    scrolling.elapsedMs = 1000;
    LayerPlacement wideScrolling = layer({0, 0, 960, 90}, SourceFit::Repeat, {1920, 100});
    wideScrolling.scrollPerMs = 0.5;

    struct Case
    {
        std::string what;
        LayerPlacement placement;
        geo::RectD dest;
        double uLeft;
        double uRight;
        bool repeat;
    };
    const std::vector<Case> cases = {
        {"Center, a wide picture in a square", layer({0, 0, 1000, 1000}, SourceFit::Center, {1920, 1080}),
         {0, 218.75, 1000, 562.5}, 0, 1, false},
        {"Center, a tall picture in a square, offset area", layer({100, 50, 1000, 1000}, SourceFit::Center, {1080, 1920}),
         {318.75, 50, 562.5, 1000}, 0, 1, false},
        {"Repeat, six pictures across", layer({0, 0, 960, 90}, SourceFit::Repeat, {1920, 1080}), {0, 0, 960, 90}, 0, 6,
         true},
        {"Repeat, scrolled by three tiles and an eighth", scrolling, {0, 0, 960, 90}, 0.125, 6.125, true},
        {"Repeat, a picture wider than the area", layer({0, 0, 960, 90}, SourceFit::Repeat, {1920, 100}),
         {0, 0, 960, 90}, 0, 1, false},
        {"Repeat, a wide picture that scrolls", wideScrolling, {0, 0, 960, 90}, 0, 1, true},
        {"Stretch", layer({10, 20, 300, 40}, SourceFit::Stretch, {64, 48}), {10, 20, 300, 40}, 0, 1, false},
        {"a clip that misses the layer", layer({0, 0, 100, 50}, SourceFit::Stretch, {64, 48}, {200, 0, 50, 50}),
         {0, 0, 0, 0}, 0, 1, false},
        {"a clip over the left half", layer({0, 0, 100, 50}, SourceFit::Stretch, {64, 48}, {-10, 0, 60, 1}),
         {0, 0, 50, 50}, 0, 0.5, false},
        {"a clip over the right half of six tiles", layer({0, 0, 960, 90}, SourceFit::Repeat, {1920, 1080}, {480, 0, 480, 0}),
         {480, 0, 480, 90}, 3, 6, true},
        {"no picture height: the area as it is", layer({5, 5, 10, 10}, SourceFit::Center, {0, 0}, {0, 0, 7, 1}),
         {5, 5, 10, 10}, 0, 1, false},
    };
    for (const Case &c : cases) {
        const LayerQuad quad = videoengine::computeLayerQuad(c.placement);
        expectRect(quad.dest, c.dest, c.what);
        EXPECT_NEAR(quad.uLeft, c.uLeft, 1e-9) << c.what;
        EXPECT_NEAR(quad.uRight, c.uRight, 1e-9) << c.what;
        EXPECT_EQ(quad.repeat, c.repeat) << c.what;
    }
    expectRect(videoengine::canvasRectToItem({100, 50, 200, 100}, {10, 20, 960, 540}, {1920, 1080}),
               {60, 45, 100, 50}, "canvas to item");
    expectRect(videoengine::canvasRectToItem({100, 50, 200, 100}, {10, 20, 960, 540}, {0, 1080}), {},
               "an empty canvas");
}

// A strip of 200 × 10 folded into two rows of 100 on a 100 × 20 raster.
const std::vector<FoldBand> kTwoRows = {
    {{0, 0, 100, 10}, {0, 0, 100, 10}},
    {{100, 0, 100, 10}, {0, 10, 100, 10}},
};

TEST(LayerPlacement, FoldedLayers)
{
    // Without bands, or without a raster, the canvas is only scaled into
    // the item and centred.
    const std::vector<LayerPlacement> whole = {layer({0, 0, 1920, 1080}, SourceFit::Stretch, {1920, 1080})};
    for (const geo::SizeI raster : {geo::SizeI{0, 0}, geo::SizeI{100, 20}}) {
        const auto bands = raster.width > 0 ? std::vector<FoldBand>{} : kTwoRows;
        const auto quads = videoengine::computeFoldedLayerQuads(whole, bands, raster, 960, 1080, {1920, 1080});
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_DOUBLE_EQ(quads[0].x, 0);
        EXPECT_DOUBLE_EQ(quads[0].y, 270);
        EXPECT_DOUBLE_EQ(quads[0].width, 960);
        EXPECT_DOUBLE_EQ(quads[0].height, 540);
    }

    // A layer across the fold: two pieces whose texture ranges meet at the
    // cut, the second on the raster's second row. The item is twice the
    // raster's size.
    LayerPlacement across = layer({50, 0, 100, 10}, SourceFit::Stretch, {64, 48});
    across.opacity = 0.5;
    across.z = 2;
    LayerPlacement below = layer({0, 0, 20, 10}, SourceFit::Stretch, {64, 48});
    below.z = 1;
    LayerPlacement empty = layer({0, 0, 20, 10}, SourceFit::Stretch, {0, 0});
    LayerPlacement sameZ = layer({180, 0, 20, 10}, SourceFit::Stretch, {64, 48});
    sameZ.z = 2;
    const std::vector<LayerPlacement> layers = {across, empty, below, sameZ};
    const auto quads = videoengine::computeFoldedLayerQuads(layers, kTwoRows, {100, 20}, 200, 40, {200, 10});
    ASSERT_EQ(quads.size(), 4u);
    // Ascending z; equal z in list order.
    EXPECT_EQ(quads[0].layerIndex, 2);
    EXPECT_EQ(quads[1].layerIndex, 0);
    EXPECT_EQ(quads[2].layerIndex, 0);
    EXPECT_EQ(quads[3].layerIndex, 3);
    EXPECT_DOUBLE_EQ(quads[1].x, 100);
    EXPECT_DOUBLE_EQ(quads[1].y, 0);
    EXPECT_DOUBLE_EQ(quads[1].width, 100);
    EXPECT_DOUBLE_EQ(quads[1].height, 20);
    EXPECT_DOUBLE_EQ(quads[1].uLeft, 0.0);
    EXPECT_DOUBLE_EQ(quads[1].uRight, 0.5);
    EXPECT_DOUBLE_EQ(quads[2].x, 0);
    EXPECT_DOUBLE_EQ(quads[2].y, 20);
    EXPECT_DOUBLE_EQ(quads[2].uLeft, 0.5);
    EXPECT_DOUBLE_EQ(quads[2].uRight, 1.0);
    EXPECT_DOUBLE_EQ(quads[2].opacity, 0.5);
    EXPECT_DOUBLE_EQ(quads[3].x, 160);
    EXPECT_DOUBLE_EQ(quads[3].y, 20);

    EXPECT_TRUE(videoengine::computeFoldedLayerQuads(layers, kTwoRows, {100, 20}, 0, 40, {200, 10}).empty());
}

TEST(LayerPlacement, Transitions)
{
    // A push onto six repeated tiles counts in tiles: the stretched
    // outgoing picture moves a sixth of itself per tile.
    videoengine::TransitionPlacement push;
    push.incoming = layer({0, 0, 960, 90}, SourceFit::Repeat, {1920, 1080});
    push.outgoing = layer({0, 0, 960, 90}, SourceFit::Stretch, {1920, 1080});
    videoengine::TransitionAxis axis = videoengine::transitionAxis(push);
    EXPECT_TRUE(axis.perTile);
    EXPECT_DOUBLE_EQ(axis.kB, 1.0);
    EXPECT_DOUBLE_EQ(axis.kA, 1.0 / 6.0);

    push.incoming.fit = SourceFit::Center;
    axis = videoengine::transitionAxis(push);
    EXPECT_FALSE(axis.perTile);
    EXPECT_DOUBLE_EQ(axis.kA, 1.0);
    // The centred picture is 160 wide, so crossing 960 moves it 6 times.
    EXPECT_DOUBLE_EQ(axis.kB, 6.0);

    push.direction = transitions::TransitionSpec::TopToBottom;
    axis = videoengine::transitionAxis(push);
    EXPECT_DOUBLE_EQ(axis.kA, 1.0);
    EXPECT_DOUBLE_EQ(axis.kB, 1.0);

    // A wipe across the fold, clipped to canvas 50 .. 150.
    videoengine::TransitionPlacement wipe;
    wipe.incoming = layer({0, 0, 200, 10}, SourceFit::Stretch, {64, 48}, {50, 0, 100, 0});
    wipe.incoming.opacity = 0.75;
    wipe.outgoing = layer({0, 0, 200, 10}, SourceFit::Stretch, {64, 48});
    const std::vector<videoengine::TransitionPlacement> running = {wipe};
    const auto quads = videoengine::computeFoldedTransitionQuads(running, kTwoRows, {100, 20}, 100, 20, {200, 10});
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_DOUBLE_EQ(quads[0].incoming.x, 50);
    EXPECT_DOUBLE_EQ(quads[0].incoming.width, 50);
    EXPECT_DOUBLE_EQ(quads[0].outgoing.uLeft, 0.25);
    EXPECT_DOUBLE_EQ(quads[0].outgoing.uRight, 0.5);
    EXPECT_DOUBLE_EQ(quads[0].uStart, 0.25);
    EXPECT_DOUBLE_EQ(quads[0].uEnd, 0.5);
    EXPECT_DOUBLE_EQ(quads[1].incoming.y, 10);
    EXPECT_DOUBLE_EQ(quads[1].incoming.uLeft, 0.5);
    EXPECT_DOUBLE_EQ(quads[1].incoming.uRight, 0.75);
    EXPECT_DOUBLE_EQ(quads[1].uEnd, 0.75);
    EXPECT_DOUBLE_EQ(quads[1].opacity, 0.75);

    // An outgoing picture with nothing to show samples nothing.
    wipe.outgoing.sourceSize = {64, 0};
    wipe.outgoing.area = {0, 0, 0, 0};
    const std::vector<videoengine::TransitionPlacement> blank = {wipe};
    const auto none = videoengine::computeFoldedTransitionQuads(blank, {}, {}, 200, 10, {200, 10});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_DOUBLE_EQ(none[0].outgoing.uLeft, -1.0);
    EXPECT_DOUBLE_EQ(none[0].outgoing.vBottom, -1.0);
}

} // namespace
