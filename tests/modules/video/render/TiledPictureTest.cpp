// Tiled pictures on a recording target, and the material's ordering.
#include "modules/video/render/TiledPicture.h"
#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/RgbaPictureMaterial.h"

#include <QStringList>
#include <QTest>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGGeometryNode>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using render::OverlayPictures;
using render::TiledPicture;

struct Recorder : TiledPicture::Target
{
    void setImage(const QImage &image) override
    {
        calls << QStringLiteral("image %1x%2").arg(image.width()).arg(image.height());
    }
    void patch(QPoint at, const QImage &image) override
    {
        calls << QStringLiteral("patch %1,%2 %3x%4 %5")
                     .arg(at.x())
                     .arg(at.y())
                     .arg(image.width())
                     .arg(image.height())
                     .arg(QColor(image.pixel(0, 0)).name());
    }
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    QStringList calls;
};

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

OverlayPictures::Picture picture(quint64 seq, QRectF rect = {}, QSize size = QSize(1920, 1080))
{
    OverlayPictures::Picture p;
    p.image = solid(size.width(), size.height(), Qt::blue);
    p.seq = seq;
    p.rect = rect;
    return p;
}

OverlayPictures::Tile tile(const QString &id, quint64 seq, QPoint at, QSize size, QColor colour = Qt::red)
{
    OverlayPictures::Tile t;
    t.id = id;
    t.seq = seq;
    t.rect = QRect(at, QSize(1, 1));
    t.image = solid(size.width(), size.height(), colour);
    return t;
}

// Each step updates the same object; the expected uploads are in order.
TEST(TiledPicture, UploadsOnlyWhatChanged)
{
    struct Step
    {
        const char *name;
        OverlayPictures::Picture picture;
        QList<OverlayPictures::Tile> tiles;
        QStringList uploads;
        bool replaced, patched;
    };
    const OverlayPictures::Tile a = tile("a", 1, QPoint(0, 0), QSize(10, 10));
    const OverlayPictures::Tile b = tile("b", 1, QPoint(5, 5), QSize(10, 10), Qt::green);
    const QList<Step> steps = {
        {"first update replaces, then writes the tiles", picture(1), {a, b},
         {"image 1920x1080", "patch 0,0 10x10 #ff0000", "patch 5,5 10x10 #00ff00"}, true, true},
        {"the same again uploads nothing", picture(1), {a, b}, {}, false, false},
        {"a changed tile restores its old place first",
         picture(1),
         {a, tile("b", 2, QPoint(5, 5), QSize(10, 10), Qt::white)},
         {"patch 5,5 10x10 #0000ff", "patch 5,5 10x10 #ffffff", "patch 0,0 10x10 #ff0000"},
         false,
         true},
        {"a tile that went is restored and an overlapping one rewritten",
         picture(1),
         {a},
         {"patch 5,5 10x10 #0000ff", "patch 0,0 10x10 #ff0000"},
         false,
         true},
        {"a tile half outside is clipped",
         picture(1),
         {a, tile("c", 1, QPoint(-20, 10), QSize(100, 50))},
         {"patch 0,10 80x50 #ff0000"},
         false,
         true},
        {"a tile moved entirely outside is dropped and its place restored", picture(1), {a, tile("c", 2, QPoint(1920, 0), QSize(10, 10))},
         {"patch 0,10 80x50 #0000ff"}, false, true},
        {"a new picture replaces everything", picture(2), {a}, {"image 1920x1080", "patch 0,0 10x10 #ff0000"},
         true, true},
    };
    TiledPicture tiled;
    Recorder recorder;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const TiledPicture::Outcome outcome = tiled.update(s.picture, s.tiles, recorder);
        EXPECT_EQ(recorder.take(), s.uploads);
        EXPECT_EQ(outcome.replaced, s.replaced);
        EXPECT_EQ(outcome.patched, s.patched);
    }
}

TEST(TiledPicture, ClippedTileKeepsItsOwnColumns)
{
    OverlayPictures::Tile t = tile("c", 1, QPoint(-20, 10), QSize(100, 50));
    for (int x = 0; x < 100; ++x)
        t.image.setPixelColor(x, 0, QColor(x, 0, 0));
    struct Keep : TiledPicture::Target
    {
        void setImage(const QImage &) override {}
        void patch(QPoint at, const QImage &image) override
        {
            where = at;
            written = image;
        }
        QPoint where;
        QImage written;
    } keep;
    TiledPicture tiled;
    tiled.update(picture(1), {t}, keep);
    EXPECT_EQ(keep.where, QPoint(0, 10));
    ASSERT_EQ(keep.written.size(), QSize(80, 50));
    EXPECT_EQ(keep.written.pixelColor(0, 0).red(), 20);
    EXPECT_EQ(tiled.applied().value("c").rect, QRect(0, 10, 80, 50));
}

TEST(TiledPicture, BoundsUniteThePictureRectWithItsTiles)
{
    Recorder recorder;
    TiledPicture whole;
    EXPECT_TRUE(whole.update(picture(1), {tile("a", 1, QPoint(0, 0), QSize(5, 5))}, recorder).bounds.isNull());

    TiledPicture part;
    const TiledPicture::Outcome outcome =
        part.update(picture(1, QRectF(0.1, 0.1, 0.2, 0.2), QSize(1000, 500)),
                    {tile("a", 1, QPoint(900, 400), QSize(100, 100))}, recorder);
    EXPECT_DOUBLE_EQ(outcome.bounds.left(), 0.1);
    EXPECT_DOUBLE_EQ(outcome.bounds.top(), 0.1);
    EXPECT_DOUBLE_EQ(outcome.bounds.width(), 0.9);
    EXPECT_DOUBLE_EQ(outcome.bounds.height(), 0.9);
}

TEST(RgbaPictureMaterial, PosesOrderMaterialsButNeverMergeThem)
{
    video::RgbaPictureMaterial a;
    video::RgbaPictureMaterial b;
    EXPECT_EQ(a.compare(&a), 0);
    EXPECT_EQ(a.compare(&b), -b.compare(&a));
    EXPECT_NE(a.compare(&b), 0);

    transitions::LayerPose half;
    half.opacity = 0.5;
    b.setPose(half);
    EXPECT_EQ(b.compare(&a), -1);
    EXPECT_EQ(a.compare(&b), 1);
    transitions::LayerPose wiped;
    wiped.wipe.active = true;
    a.setPose(wiped);
    b.setPose({});
    EXPECT_EQ(b.compare(&a), -1) << "false before true";
    EXPECT_TRUE(video::atRest(b.pose()));
    EXPECT_FALSE(video::atRest(a.pose()));
}

TEST(RgbaPictureMaterial, ImagesAreHandedOverAndPatchesQueued)
{
    video::RgbaPictureMaterial material;
    EXPECT_TRUE(material.flags() & QSGMaterial::Blending);
    material.setImage(solid(40, 20, Qt::red));
    EXPECT_EQ(material.pictureSize(), QSize(40, 20));
    EXPECT_TRUE(material.texture()->holdsKeepAlive()) << "bytes are shared, not copied";
    material.patch(QPoint(2, 3), solid(4, 4, Qt::green));
    ASSERT_EQ(material.texture()->patches().size(), 1);
    EXPECT_EQ(material.texture()->patches().first().at, QPoint(2, 3));
    EXPECT_EQ(material.texture()->patches().first().bytes.size(), 4 * 4 * 4);
}

// An item whose node the test builds; with the basic render loop it runs on
// the test's own thread.
class MaterialItem : public QQuickItem
{
public:
    explicit MaterialItem(QQuickItem *parent)
        : QQuickItem(parent)
    {
        setFlag(ItemHasContents, true);
    }
    std::function<QSGNode *(QSGNode *)> build;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override { return build ? build(old) : old; }
};

class PoseDrawing : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { qputenv("QSG_RENDER_LOOP", "basic"); }

    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->setColor(QColor(0, 0, 255));
        window->resize(100, 16);
        item = new MaterialItem(window->contentItem());
        item->setSize(QSizeF(100, 16));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The node leaves the scene before the material it drew goes.
        draw([](QSGNode *old) {
            delete old;
            return nullptr;
        });
    }

    QImage draw(std::function<QSGNode *(QSGNode *)> build)
    {
        item->build = std::move(build);
        item->update();
        return window->grabWindow();
    }

    QImage drawPicture(video::RgbaPictureMaterial *material)
    {
        return draw([material](QSGNode *old) {
            delete old;
            auto *node = new QSGGeometryNode;
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
            QSGGeometry::updateTexturedRectGeometry(geometry, QRectF(0, 0, 100, 16), QRectF(0, 0, 1, 1));
            node->setGeometry(geometry);
            node->setFlag(QSGNode::OwnsGeometry);
            node->setMaterial(material);
            return node;
        });
    }

    std::unique_ptr<QQuickWindow> window;
    MaterialItem *item = nullptr;
};

// A red picture over the blue window; each probe column's red share.
TEST_F(PoseDrawing, PoseMovesScalesAndWipesThePicture)
{
    struct Case
    {
        const char *name;
        std::function<void(transitions::LayerPose &)> pose;
        QList<QPair<int, double>> probes; // column, share of red
    };
    const QList<Case> cases = {
        {"rest", [](transitions::LayerPose &) {}, {{0, 1.0}, {99, 1.0}}},
        {"scale 0 draws nothing", [](transitions::LayerPose &p) { p.scale = 0; }, {{0, 0.0}, {50, 0.0}}},
        {"half opacity", [](transitions::LayerPose &p) { p.opacity = 0.5; }, {{10, 0.5}}},
        {"offset half a picture", [](transitions::LayerPose &p) { p.offsetX = 0.5; }, {{20, 0.0}, {80, 1.0}}},
        {"hard wipe shows the left half",
         [](transitions::LayerPose &p) {
             p.wipe.active = true;
             p.wipe.edge = 0.5;
         },
         {{30, 1.0}, {70, 0.0}}},
        {"reversed, the right half",
         [](transitions::LayerPose &p) {
             p.wipe.active = true;
             p.wipe.reversed = true;
             p.wipe.edge = 0.5;
         },
         {{30, 0.0}, {70, 1.0}}},
        {"soft wipe falls from 0.4 to 0.6",
         [](transitions::LayerPose &p) {
             p.wipe.active = true;
             p.wipe.edge = 0.5;
             p.wipe.softness = 0.2;
         },
         {{38, 1.0}, {49, 0.525}, {61, 0.0}}},
    };
    video::RgbaPictureMaterial material;
    material.setImage(solid(100, 16, Qt::red));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transitions::LayerPose pose;
        c.pose(pose);
        material.setPose(pose);
        const QImage image = drawPicture(&material);
        for (const auto &[x, red] : c.probes) {
            const QColor colour = image.pixelColor(x, 8);
            EXPECT_NEAR(colour.red(), 255 * red, 4) << "column " << x;
            EXPECT_NEAR(colour.blue(), 255 * (1 - red), 4) << "column " << x;
        }
    }
}

} // namespace
