#include "tests/modules/video/content/ContentRig.h"

namespace {

using namespace contenttest;

// Strips of one-cabinet sections (10 pixels each), with the unassigned run
// after the last section when asked; the sections are switched in order
// ("" leaves one alone) after the sources were addressed.
TEST(CanvasContentLayers, SectionsSpansOverlaysAndTheRun)
{
    struct Case
    {
        const char *name;
        QStringList contents;
        QStringList addressed;
        bool run;
        QStringList layers;
        QString selection;
    };
    const Case cases[] = {
        {"A on two sections, B on one",
         {"A", "A", "B"},
         {},
         false,
         {"A [0,0 30x10] clip [0,0 10x10] @s1", "A [0,0 30x10] clip [10,0 10x10] @s2", "B [20,0 10x10] @s3"},
         "A,B"},
        {"a single section is spanned", {"A"}, {}, false, {"A [0,0 10x10] clip [0,0 10x10] @s1"}, "A"},
        {"unless addressed section by section", {"A"}, {"A"}, false, {"A [0,0 10x10] @s1"}, "A"},
        {"an addressed source on every section is neither spanned nor on the run",
         {"A", "A"},
         {"A"},
         true,
         {"A [0,0 10x10] @s1", "A [10,0 10x10] @s2", "idle:c [0,0 30x10] clip [20,0 10x10] @c#unassigned"},
         "A,idle"},
        {"the run shows the most shown source",
         {"A", "B", "B"},
         {},
         true,
         {"A [0,0 10x10] @s1", "B [0,0 40x10] clip [10,0 10x10] @s2", "B [0,0 40x10] clip [20,0 10x10] @s3",
          "B [0,0 40x10] clip [30,0 10x10] @c#unassigned"},
         "A,B"},
        {"run ties keep the earlier section's source",
         {"A", "B", "B", "A"},
         {},
         true,
         {"A [0,0 50x10] clip [0,0 10x10] @s1", "B [0,0 50x10] clip [10,0 10x10] @s2",
          "B [0,0 50x10] clip [20,0 10x10] @s3", "A [0,0 50x10] clip [30,0 10x10] @s4",
          "A [0,0 50x10] clip [40,0 10x10] @c#unassigned"},
         "A,B"},
        {"only overlay and addressed sources leave the run to the idle picture",
         {"ov:x", "A"},
         {"A"},
         true,
         {"ov:x [0,0 10x10] @s1 over idle:c [0,0 10x10]", "A [10,0 10x10] @s2",
          "idle:c [0,0 30x10] clip [20,0 10x10] @c#unassigned"},
         "idle,A"},
        {"an overlay over the idle picture of the other sections",
         {"", "ov:x", ""},
         {},
         false,
         {"idle:c [0,0 30x10] clip [0,0 10x10] @s1", "ov:x [10,0 10x10] @s2 over idle:c [0,0 30x10] clip [10,0 10x10]",
          "idle:c [0,0 30x10] clip [20,0 10x10] @s3"},
         "idle"},
        {"an overlay on the only section",
         {"ov:x"},
         {},
         false,
         {"ov:x [0,0 10x10] @s1 over idle:c [0,0 10x10] clip [0,0 10x10]"},
         "idle"},
        {"idle, overlay and A",
         {"idle:c", "ov:x", "A"},
         {},
         false,
         {"idle:c [0,0 10x10] @s1", "ov:x [10,0 10x10] @s2 over idle:c [0,0 30x10] clip [10,0 10x10]",
          "A [20,0 10x10] @s3"},
         "idle,A"},
    };
    for (const Case &c : cases) {
        Rig rig;
        CanvasRenderer renderer;
        const int n = int(c.contents.size());
        const int width = 10 * n + (c.run ? 10 : 0);
        QList<int> widths(n, 1);
        rig.addCanvas("c", stripOf(widths), QSize(width, 10), {&renderer},
                      c.run ? QRectF(10 * n, 0, 10, 10) : QRectF());
        for (const QString &source : c.addressed)
            rig.run([&](CanvasContent &content) { content.setSectionAddressed(source, {"c"}); });
        for (int i = 0; i < n; ++i) {
            if (!c.contents.at(i).isEmpty())
                rig.publish(zone("c", QStringLiteral("s%1").arg(i + 1)), c.contents.at(i));
        }
        EXPECT_EQ(describe(renderer.stagedLayers()), c.layers) << c.name;
        const QStringList selects = rig.engine->take().filter(QStringLiteral("select c "));
        ASSERT_FALSE(selects.isEmpty()) << c.name;
        EXPECT_EQ(selects.last(), QStringLiteral("select c %1 @0").arg(c.selection)) << c.name;
    }
}

TEST(CanvasContentLayers, RectangularCanvasesAndCanvasesWithoutSnapshot)
{
    Rig rig;
    CanvasRenderer plain;
    CanvasRenderer unsized;
    CanvasRenderer early;
    // Sections without cabinets compose as one rectangle.
    SurfaceGeometry noCabinets = stripOf({2, 1});
    noCabinets.cabinet = Cabinet{};
    rig.addCanvas("p", SurfaceGeometry(), QSize(1920, 1080), {&plain});
    rig.addCanvas("u", noCabinets, QSize(640, 360), {&unsized});
    EXPECT_EQ(describe(plain.stagedLayers()), QStringList({"idle:p [0,0 1920x1080] @p"}));
    EXPECT_EQ(describe(unsized.stagedLayers()), QStringList({"idle:u [0,0 640x360] @u"}));

    rig.publish(canvas("p"), "ov:score");
    EXPECT_EQ(describe(plain.stagedLayers()),
              QStringList({"ov:score [0,0 1920x1080] @p over idle:p [0,0 1920x1080]"}));

    // Registered and switched, but no snapshot: no renderer is called.
    rig.run([&](CanvasContent &c) {
        c.setRenderers("early", {&early}, {});
        c.attachCanvas(engine::CanvasConfig{"early", QSize(64, 32)});
        c.wireCanvasContentQueues("early", &early, QString());
    });
    rig.publish(canvas("early"), "A", dissolve(300, 0));
    rig.run([](CanvasContent &c) { c.refreshCanvasLayers("early"); });
    EXPECT_TRUE(early.stagedLayers().isEmpty());
    EXPECT_NE(early.sourceQueue(idleOf("early")), nullptr) << "queues do not wait for the snapshot";
    rig.run([](CanvasContent &c) { EXPECT_TRUE(c.currentLayerModel("early").isEmpty()); });
}

} // namespace
