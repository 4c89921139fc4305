// Lane switches end to end: the switchboard sends them to two renderers of
// one canvas, the renderers tick without a scene and report through the
// switchboard's own observers, and the show hears of it.
#include "modules/video/render/CanvasSwitchboard.h"

#include "modules/video/render/OverlayPictures.h"
#include "tests/modules/video/canvas/RendererRig.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using canvastest::kMs;
using render::CanvasSwitchboard;

const ctl::OutputId kLayer = ctl::OutputId::layer("c", "l1");

class RecordingListener : public ctl::VideoOutput::Listener
{
public:
    void outputSwitched(const ctl::OutputId &, const std::string &, std::int64_t) override {}
    void outputSwitchedAs(const ctl::OutputId &output, const std::string &content, std::int64_t atNs,
                          std::uint64_t tag) override
    {
        calls << QStringLiteral("switched %1 %2 @%3 #%4")
                     .arg(QString::fromStdString(output.toKey()), QString::fromStdString(content))
                     .arg(atNs / kMs)
                     .arg(tag);
    }
    void contentReleased(const ctl::OutputId &output, const std::string &content) override
    {
        calls << QStringLiteral("released %1 %2").arg(QString::fromStdString(output.toKey()),
                                                      QString::fromStdString(content));
    }
    QStringList take() { return std::exchange(calls, {}); }
    QStringList calls;
};

ctl::Transition at(qint64 atNs, std::uint64_t tag = 0)
{
    ctl::Transition t;
    t.audioAtNs = atNs;
    t.tag = tag;
    t.layerIn.kind = transitions::LayerAnimation::Fade;
    t.layerIn.durationNs = 200 * kMs;
    t.layerOut = t.layerIn;
    return t;
}

class LanesThroughTheSwitchboard : public ::testing::Test
{
protected:
    LanesThroughTheSwitchboard()
    {
        CanvasSwitchboard::Publisher publisher;
        publisher.laneLayout = [](const ctl::OutputId &) {
            return std::optional(CanvasSwitchboard::LaneLayout{QRectF(0, 0, 640, 360), 0});
        };
        board = std::make_unique<CanvasSwitchboard>(std::move(publisher), &clock.service());
        board->setListener(&listener);
        for (std::unique_ptr<CanvasRenderer> &r : renderers) {
            r = std::make_unique<CanvasRenderer>();
            r->setClockService(&clock.service());
            r->setCanvasSize(QSize(1920, 1080));
            r->setOverlayPictures(store);
            board->attachRenderer("c", r.get());
        }
        QImage picture(640, 360, QImage::Format_RGBA8888_Premultiplied);
        picture.fill(Qt::blue);
        store->publish("A", picture, 0, {});
        store->publish("X", picture, 0, {});
    }

    static void turn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // One tick of one renderer at media time `ms`, served as a compositor
    // would serve it when its scene did not draw.
    void tick(CanvasRenderer &r, qint64 ms)
    {
        clock.set(ms * kMs);
        r.beginTick();
        r.finishTick();
        turn();
    }

    canvastest::MediaClock clock;
    RecordingListener listener;
    std::shared_ptr<render::OverlayPictures> store = std::make_shared<render::OverlayPictures>();
    std::unique_ptr<CanvasSwitchboard> board;
    std::array<std::unique_ptr<CanvasRenderer>, 2> renderers;
};

TEST_F(LanesThroughTheSwitchboard, ALaneSwitchIsConfirmedOnceEveryRendererShowedItAtTheLaterInstant)
{
    CanvasRenderer &first = *renderers[0];
    CanvasRenderer &second = *renderers[1];
    clock.set(50 * kMs);
    board->transitionOutput(kLayer, "A", at(0, 7));
    turn();
    tick(first, 100);
    EXPECT_TRUE(listener.take().isEmpty()) << "the second renderer has not shown it yet";
    tick(second, 120);
    EXPECT_EQ(listener.take(), QStringList{"switched layer:c#l1 A @120 #7"});

    // The clear is confirmed the same way; A goes once both let it go.
    board->transitionToIdle(kLayer, at(0, 8));
    turn();
    tick(first, 200);
    tick(second, 210);
    EXPECT_EQ(listener.take(), QStringList{"switched layer:c#l1  @210 #8"});
    tick(first, 450);
    EXPECT_TRUE(listener.take().isEmpty()) << "A is still leaving on the second renderer";
    tick(second, 460);
    EXPECT_EQ(listener.take(), QStringList{"released layer:c#l1 A"});
}

TEST_F(LanesThroughTheSwitchboard, ContentAVideoLayerStillShowsIsNotReleasedWhenItsLaneEntryEnds)
{
    for (std::unique_ptr<CanvasRenderer> &r : renderers) {
        auto queue = std::make_shared<videoengine::SourceFrameQueue>(8);
        queue->push(canvastest::solidFrame(16, 16, 63, 102, 240), 0);
        r->setSourceQueue("X", queue);
        r->setLayers({canvastest::layer("X")});
    }
    clock.set(50 * kMs);
    board->transitionOutput(kLayer, "X", at(0));
    turn();
    for (std::unique_ptr<CanvasRenderer> &r : renderers)
        tick(*r, 100);
    board->transitionToIdle(kLayer, at(0));
    turn();
    for (const qint64 ms : {200, 500}) {
        for (std::unique_ptr<CanvasRenderer> &r : renderers)
            tick(*r, ms);
    }
    EXPECT_FALSE(renderers[0]->laneState(QString::fromStdString(kLayer.toKey())));
    EXPECT_EQ(listener.take(), (QStringList{"switched layer:c#l1 X @100 #0", "switched layer:c#l1  @200 #0"}));

    // Once the video layer goes too, the lane's switch learns X is gone.
    for (std::unique_ptr<CanvasRenderer> &r : renderers) {
        r->setLayers({});
        tick(*r, 600);
    }
    EXPECT_EQ(listener.take(), QStringList{"released layer:c#l1 X"});
}

} // namespace
