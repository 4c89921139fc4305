#include "tests/modules/video/content/ContentRig.h"

namespace {

using namespace contenttest;

// A strip "c" of three one-cabinet sections and a rectangular canvas "r";
// each case sets up, then acts, and is judged by the layers the renderers
// of one canvas were given and by what the engine was asked while acting.
TEST(CanvasContentSwitching, SwitchesSelectionsAndTransitions)
{
    using Step = std::function<void(Rig &)>;
    const auto publish = [](const ctl::OutputId &output, const QString &source, const ctl::Transition &t) {
        return [=](Rig &rig) { rig.publish(output, source, t); };
    };
    const auto then = [](Step a, Step b) {
        return [=](Rig &rig) {
            a(rig);
            b(rig);
        };
    };
    const Step nothing = [](Rig &) {};
    const QStringList idleStrip = {"idle:c [0,0 30x10] clip [0,0 10x10] @s1", "idle:c [0,0 30x10] clip [10,0 10x10] @s2",
                                   "idle:c [0,0 30x10] clip [20,0 10x10] @s3"};
    const auto withS1 = [&idleStrip](const QString &s1) {
        return QStringList({s1, idleStrip.at(1), idleStrip.at(2)});
    };
    struct Case
    {
        const char *name;
        Step setup;
        Step action;
        QString canvas;
        QStringList layers;
        QStringList engineCalls;
    };
    const Case cases[] = {
        {"the same source again keeps the earlier transition", publish(zone("c", "s1"), "A", dissolve(500, 7000)),
         publish(zone("c", "s1"), "A", cutAt()), "c",
         withS1("A [0,0 10x10] @s1 from idle:c type 1 500ms @7000"), {"select c A,idle @0"}},
        {"a cut now publishes nothing", nothing, publish(zone("c", "s1"), "A", cutAt()), "c",
         withS1("A [0,0 10x10] @s1"), {"select c A,idle @0"}},
        {"a cut later publishes the previous source, no spec and the time", nothing,
         publish(zone("c", "s1"), "A", cutAt(6000)), "c", withS1("A [0,0 10x10] @s1 from idle:c type 0 0ms @6000"),
         {"select c A,idle @6000"}},
        {"a dissolve publishes the previous source, its spec and time", publish(zone("c", "s1"), "B", cutAt()),
         publish(zone("c", "s1"), "A", dissolve(500, 6000)), "c",
         withS1("A [0,0 10x10] @s1 from B type 1 500ms @6000"), {"select c A,idle @6000"}},
        {"a cut now replaces an earlier transition", publish(zone("c", "s1"), "B", dissolve(500, 6000)),
         publish(zone("c", "s1"), "A", cutAt()), "c", withS1("A [0,0 10x10] @s1"), {"select c A,idle @0"}},
        {"a zone without a section switches the whole canvas", nothing,
         publish(ctl::OutputId{ctl::OutputId::Zone, "c"}, "A", dissolve(500, 6000)), "c", idleStrip,
         {"select c A @6000"}},
        {"a zone of a rectangular canvas switches the whole canvas", nothing,
         publish(zone("r", "s1"), "A", dissolve(500, 6000)), "r",
         {"A [0,0 64x32] @r from idle:r type 1 500ms @6000"}, {"select r A @6000"}},
        {"the idle content selects the idle branch", publish(zone("c", "s1"), "A", cutAt()),
         publish(zone("c", "s1"), idleOf("c"), cutAt()), "c", idleStrip, {"select c idle @0"}},
        {"overlay content selects the idle branch", nothing, publish(canvas("r"), "ov:x", cutAt()), "r",
         {"ov:x [0,0 64x32] @r over idle:r [0,0 64x32]"}, {"select r idle @0"}},
        {"switching to idle", publish(canvas("r"), "A", cutAt()),
         [](Rig &rig) { rig.run([&](CanvasContent &) { rig.publisher.publishIdle(canvas("r"), dissolve(200, 0)); }); },
         "r", {"idle:r [0,0 64x32] @r from A type 1 200ms @0"}, {"select r idle @0"}},
        {"a section to idle", publish(zone("c", "s2"), "A", cutAt()),
         [](Rig &rig) { rig.run([&](CanvasContent &) { rig.publisher.publishIdle(zone("c", "s2"), cutAt(6000)); }); },
         "c",
         {"idle:c [0,0 30x10] clip [0,0 10x10] @s1", "idle:c [0,0 30x10] clip [10,0 10x10] @s2 from A type 0 0ms @6000",
          "idle:c [0,0 30x10] clip [20,0 10x10] @s3"},
         {"select c idle @6000"}},
        {"a reselection re-issues one whole-canvas switch", publish(canvas("r"), "stream:1", dissolve(500, 6000)),
         [](Rig &rig) { rig.run([](CanvasContent &c) { c.reselectSource("stream:1"); }); }, "r",
         {"stream:1 [0,0 64x32] @r from idle:r type 1 500ms @6000"}, {"select r stream:1 @0"}},
        {"a reselection re-issues every section request",
         then(publish(zone("c", "s1"), "stream:1", cutAt()), publish(zone("c", "s3"), "stream:1", cutAt())),
         [](Rig &rig) { rig.run([](CanvasContent &c) { c.reselectSource("stream:1"); }); }, "c",
         {"stream:1 [0,0 30x10] clip [0,0 10x10] @s1", "idle:c [10,0 10x10] @s2",
          "stream:1 [0,0 30x10] clip [20,0 10x10] @s3"},
         {"select c stream:1,idle @0", "select c stream:1,idle @0"}},
        {"a whole-canvas switch replaces the section requests",
         then(publish(zone("c", "s1"), "stream:1", cutAt()), publish(canvas("c"), "B", cutAt())),
         [](Rig &rig) { rig.run([](CanvasContent &c) { c.reselectSource("stream:1"); }); }, "c",
         withS1("stream:1 [0,0 10x10] @s1"), {}},
        {"unaddressing a source refreshes its canvases",
         [](Rig &rig) {
             rig.run([](CanvasContent &c) { c.setSectionAddressed("A", {"c", "r"}); });
             for (const char *section : {"s1", "s2", "s3"})
                 rig.publish(zone("c", section), "A");
         },
         [](Rig &rig) { rig.run([](CanvasContent &c) { c.setSectionAddressed("A", {}); }); }, "c",
         {"A [0,0 30x10] clip [0,0 10x10] @s1", "A [0,0 30x10] clip [10,0 10x10] @s2",
          "A [0,0 30x10] clip [20,0 10x10] @s3"},
         {}},
        {"a disabled canvas drops switches and never replays them",
         [](Rig &rig) {
             rig.run([](CanvasContent &c) { c.setCanvasEnabled("c", false); });
             rig.publish(zone("c", "s1"), "A", dissolve(500, 0));
             rig.publish(canvas("c"), "B", dissolve(500, 0));
         },
         [](Rig &rig) {
             rig.run([](CanvasContent &c) {
                 c.setCanvasEnabled("c", true);
                 c.refreshCanvasLayers("c");
                 c.reselectSource("A");
             });
         },
         "c", idleStrip, {}},
        // A rectangular canvas without content shows its idle picture, so
        // its first switch, and the first after its source went away,
        // transitions from that picture.
        {"the first dissolve of a rectangular canvas starts from the idle picture", nothing,
         publish(canvas("r"), "A", dissolve(500, 6000)), "r", {"A [0,0 64x32] @r from idle:r type 1 500ms @6000"},
         {"select r A @6000"}},
        {"so does the first after its source went away",
         [](Rig &rig) {
             rig.run([&](CanvasContent &) { rig.engine->announce("r", "A"); });
             rig.publish(canvas("r"), "A", dissolve(500, 6000));
             rig.run([&](CanvasContent &) { rig.engine->withdraw("r", "A"); });
         },
         publish(canvas("r"), "B", dissolve(300, 9000)), "r", {"B [0,0 64x32] @r from idle:r type 1 300ms @9000"},
         {"select r B @9000"}},
        {"a first switch to the idle picture is no switch", nothing, publish(canvas("r"), idleOf("r"), dissolve(500, 0)),
         "r", {"idle:r [0,0 64x32] @r"}, {"select r idle @0"}},
    };
    for (const Case &c : cases) {
        Rig rig;
        CanvasRenderer strip;
        CanvasRenderer rect;
        rig.addCanvas("c", stripOf({1, 1, 1}), QSize(30, 10), {&strip});
        rig.addCanvas("r", SurfaceGeometry(), QSize(64, 32), {&rect});
        c.setup(rig);
        rig.engine->take();
        c.action(rig);
        rig.settle();
        const CanvasRenderer &shown = c.canvas == "c" ? strip : rect;
        EXPECT_EQ(describe(shown.stagedLayers()), c.layers) << c.name;
        EXPECT_EQ(rig.engine->take(), c.engineCalls) << c.name;
    }
}

} // namespace
