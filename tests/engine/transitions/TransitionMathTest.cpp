// Progress, easing, the per-pixel mixing rules and the poses of animated
// layers, checked against values worked out by hand.
#include "engine/transitions/LayerPose.h"
#include "engine/transitions/PixelMix.h"
#include "engine/transitions/TransitionSpec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using transitions::LayerAnimation;
using transitions::TransitionSpec;
using transitions::detail::Rgba;

constexpr std::int64_t kMs = 1'000'000;

TransitionSpec spec(TransitionSpec::Type type, std::int64_t durationNs, TransitionSpec::Easing easing = TransitionSpec::Linear)
{
    TransitionSpec s;
    s.type = type;
    s.durationNs = durationNs;
    s.easing = easing;
    return s;
}

LayerAnimation animation(LayerAnimation::Kind kind, std::int64_t durationNs,
                         TransitionSpec::Direction direction = TransitionSpec::LeftToRight, double softness = 0.0)
{
    LayerAnimation a;
    a.kind = kind;
    a.durationNs = durationNs;
    a.direction = direction;
    a.softness = softness;
    return a;
}

struct Case
{
    std::string what;
    std::function<double()> got;
    double want;
};

TEST(TransitionMath, ValuesOfTheFormulas)
{
    const Rgba red{1, 0, 0, 1};
    const Rgba blue{0, 0, 1, 1};
    const auto bWeight = [&](double p, double u, double softness) {
        return transitions::detail::mixPixel(TransitionSpec::Wipe, p, u, softness, red, blue).b;
    };
    const std::vector<Case> cases = {
        {"normalized raises a negative duration to 0",
         [] { return double(transitions::normalized(spec(TransitionSpec::Dissolve, -5)).durationNs); }, 0.0},
        {"normalized clamps softness 0.8 to 0.5",
         [] {
             TransitionSpec s;
             s.softness = 0.8;
             return transitions::normalized(s).softness;
         },
         0.5},
        {"normalized clamps softness -0.1 to 0",
         [] {
             TransitionSpec s;
             s.softness = -0.1;
             return transitions::normalized(s).softness;
         },
         0.0},
        {"a dissolve of duration 0 has run through at once",
         [] { return transitions::timeFraction(spec(TransitionSpec::Dissolve, 0), 100, 0); }, 1.0},
        {"progress of a zero-length dissolve", [] { return transitions::progress(spec(TransitionSpec::Dissolve, 0), 5, 5); },
         1.0},
        {"time fraction before the start", [] { return transitions::timeFraction(spec(TransitionSpec::Dissolve, 10), 50, 40); },
         0.0},
        {"time fraction after the end", [] { return transitions::timeFraction(spec(TransitionSpec::Dissolve, 10), 50, 70); },
         1.0},
        {"Ease at half time",
         [] { return transitions::progress(spec(TransitionSpec::Dissolve, 100 * kMs, TransitionSpec::Ease), 0, 50 * kMs); },
         0.5},
        {"EaseIn at half time",
         [] { return transitions::progress(spec(TransitionSpec::Dissolve, 100 * kMs, TransitionSpec::EaseIn), 0, 50 * kMs); },
         0.25},
        {"EaseOut at half time",
         [] { return transitions::progress(spec(TransitionSpec::Dissolve, 100 * kMs, TransitionSpec::EaseOut), 0, 50 * kMs); },
         0.75},
        {"an unknown easing is linear",
         [] { return transitions::ease(static_cast<TransitionSpec::Easing>(9), 0.3); }, 0.3},
        {"Dip at 0.5 leaves nothing of the old picture",
         [&] { return transitions::detail::mixPixel(TransitionSpec::Dip, 0.5, 0.2, 0, red, blue).r; }, 0.0},
        {"Dip at 0.5 shows nothing of the new picture",
         [&] { return transitions::detail::mixPixel(TransitionSpec::Dip, 0.5, 0.2, 0, red, blue).b; }, 0.0},
        {"Dip at 0.25 shows the old picture at half strength",
         [&] { return transitions::detail::mixPixel(TransitionSpec::Dip, 0.25, 0.2, 0, red, blue).r; }, 0.5},
        {"Dip at 0.75 shows the new picture at half strength",
         [&] { return transitions::detail::mixPixel(TransitionSpec::Dip, 0.75, 0.2, 0, red, blue).b; }, 0.5},
        {"hard wipe at 0.5 shows the new picture before its edge", [&] { return bWeight(0.5, 0.49, 0.0); }, 1.0},
        {"hard wipe at 0.5 keeps the old picture past its edge", [&] { return bWeight(0.5, 0.5, 0.0); }, 0.0},
        {"soft wipe at 0.5 is centred on 0.5", [&] { return bWeight(0.5, 0.5, 0.2); }, 0.5},
        {"soft wipe at 0.5 is all new at 0.4", [&] { return bWeight(0.5, 0.4, 0.2); }, 1.0},
        {"soft wipe at 0.5 is all old at 0.6", [&] { return bWeight(0.5, 0.6, 0.2); }, 0.0},
        {"soft wipe at p 0 shows nothing new at u 0", [&] { return bWeight(0.0, 0.0, 0.2); }, 0.0},
        {"soft wipe at p 1 shows all new at u 1", [&] { return bWeight(1.0, 1.0, 0.2); }, 1.0},
        {"Push at 0.3 shows the new picture below 0.3",
         [&] { return transitions::detail::mixPixel(TransitionSpec::Push, 0.3, 0.29, 0, red, blue).b; }, 1.0},
        {"Push at 0.3 shifts the new picture by 0.7",
         [] { return transitions::detail::pushSample(0.3, 0.1).second; }, 0.7},
        {"Push at 0.3 shifts the old picture by -0.3",
         [] { return transitions::detail::pushSample(0.3, 0.5).second; }, -0.3},
        {"Push at 0.3 takes 0.5 from the old picture",
         [] { return transitions::detail::pushSample(0.3, 0.5).first ? 1.0 : 0.0; }, 0.0},
        {"an unknown type dissolves",
         [&] { return transitions::detail::mixPixel(static_cast<TransitionSpec::Type>(7), 0.25, 0, 0, red, blue).r; },
         0.75},
        {"a slide from the left starts with its right edge at the canvas edge",
         [] {
             const transitions::Bounds bounds{0.1, 0.2, 0.4, 0.6};
             return transitions::layerPose(animation(LayerAnimation::Slide, kMs), 0.0, bounds).offsetX;
         },
         -0.4},
        {"a slide from the bottom starts below the canvas",
         [] {
             const transitions::Bounds bounds{0.1, 0.2, 0.4, 0.6};
             return transitions::layerPose(animation(LayerAnimation::Slide, kMs, TransitionSpec::BottomToTop), 0.5,
                                           bounds)
                 .offsetY;
         },
         0.4},
        {"a soft full-canvas wipe starts with its edge at -0.25",
         [] {
             return transitions::layerPose(animation(LayerAnimation::Wipe, kMs, TransitionSpec::LeftToRight, 0.5), 0.0, {})
                 .wipe.edge;
         },
         -0.25},
        {"that wipe's softness", [] {
             return transitions::layerPose(animation(LayerAnimation::Wipe, kMs, TransitionSpec::LeftToRight, 0.5), 0.0, {})
                 .wipe.softness;
         },
         0.5},
        {"that wipe shows nothing yet at the canvas's left edge",
         [] {
             const auto pose =
                 transitions::layerPose(animation(LayerAnimation::Wipe, kMs, TransitionSpec::LeftToRight, 0.5), 0.0, {});
             return transitions::detail::sampleLayer(pose, 0.0, 0.5).weight;
         },
         0.0},
        {"a reversed wipe half way shows the right half",
         [] {
             const auto pose =
                 transitions::layerPose(animation(LayerAnimation::Wipe, kMs, TransitionSpec::RightToLeft), 0.5, {});
             return transitions::detail::sampleLayer(pose, 0.75, 0.5).weight;
         },
         1.0},
        {"a zoom at 0.5 samples twice as far from the centre",
         [] {
             const auto pose = transitions::layerPose(animation(LayerAnimation::Zoom, kMs), 0.5, {});
             return transitions::detail::sampleLayer(pose, 0.75, 0.5).u;
         },
         1.0},
        {"a fade half way", [] { return transitions::layerPose(animation(LayerAnimation::Fade, kMs), 0.5, {}).opacity; },
         0.5},
        {"a cut animation at p 0 is hidden",
         [] { return transitions::layerPose(animation(LayerAnimation::Fade, 0), 0.0, {}).opacity; }, 0.0},
        {"inShown of a cut one nanosecond early", [] { return transitions::inShown(animation(LayerAnimation::Fade, 0), 100, 99); },
         0.0},
        {"inShown of a cut at its start", [] { return transitions::inShown(animation(LayerAnimation::Fade, 0), 100, 100); },
         1.0},
        {"outShown of a cut at its start", [] { return transitions::outShown(animation(LayerAnimation::Fade, 0), 100, 100); },
         0.0},
        {"outShown a quarter through", [] { return transitions::outShown(animation(LayerAnimation::Fade, 100), 0, 25); },
         0.75},
        {"composed opacities multiply",
         [] {
             transitions::LayerPose a;
             a.opacity = 0.5;
             transitions::LayerPose b;
             b.opacity = 0.5;
             return transitions::compose(a, b).opacity;
         },
         0.25},
        {"a composed second wipe cuts too",
         [] {
             const auto entering =
                 transitions::layerPose(animation(LayerAnimation::Wipe, kMs, TransitionSpec::LeftToRight), 0.5, {});
             const auto leaving =
                 transitions::layerPose(animation(LayerAnimation::Wipe, kMs, TransitionSpec::RightToLeft), 0.5, {});
             // Left half from the first cut, right half from the second:
             // nothing is left anywhere.
             const auto both = transitions::compose(entering, leaving);
             return transitions::detail::sampleLayer(both, 0.25, 0.5).weight +
                    transitions::detail::sampleLayer(both, 0.75, 0.5).weight;
         },
         0.0},
        {"a zero scale shows nothing",
         [] {
             transitions::LayerPose pose;
             pose.scale = 0.0;
             return transitions::detail::sampleLayer(pose, 0.5, 0.5).inside ? 1.0 : 0.0;
         },
         0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.got(), c.want, 1e-9) << c.what;
}

TEST(TransitionMath, DirectionsAndCuts)
{
    EXPECT_TRUE(transitions::isHorizontal(TransitionSpec::LeftToRight));
    EXPECT_TRUE(transitions::isHorizontal(TransitionSpec::RightToLeft));
    EXPECT_FALSE(transitions::isHorizontal(TransitionSpec::TopToBottom));
    // Out of range counts as vertical, not as horizontal.
    EXPECT_FALSE(transitions::isHorizontal(static_cast<TransitionSpec::Direction>(-1)));
    EXPECT_TRUE(transitions::isReversed(TransitionSpec::RightToLeft));
    EXPECT_TRUE(transitions::isReversed(TransitionSpec::BottomToTop));
    EXPECT_FALSE(transitions::isReversed(TransitionSpec::TopToBottom));
    EXPECT_TRUE(transitions::isCut(spec(TransitionSpec::Dissolve, 0)));
    EXPECT_FALSE(transitions::isCut(spec(TransitionSpec::Dissolve, 1)));
    // A finished animation is at rest whatever its kind.
    const auto rest = transitions::layerPose(animation(LayerAnimation::Slide, kMs), 1.0, {0.1, 0.1, 0.4, 0.4});
    EXPECT_EQ(rest.offsetX, 0.0);
    EXPECT_EQ(rest.opacity, 1.0);
}

} // namespace
