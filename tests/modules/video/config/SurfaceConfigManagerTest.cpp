// Editing LED surfaces through the registry: sections, roles, sizes, folds
// and the rows the LED surface page shows.

#include "modules/outputs/config/SurfaceCabinets.h"
#include "tests/modules/video/config/VideoStoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace video_test;

class SurfaceConfigManagerTest : public VideoStoreFixture
{
protected:
    void SetUp() override
    {
        VideoStoreFixture::SetUp();
        config.loadAll();
    }

    // A strip of cabinets 100 x 50 with these sections.
    QString addStrip(const QList<SectionSpec> &sections, const QString &id = QStringLiteral("S"))
    {
        EXPECT_TRUE(registry.upsert(surface(id, sections)));
        return id;
    }

    const SurfaceOutput &held(const QString &id = QStringLiteral("S"))
    {
        const SurfaceOutput *surface = surfaces.surfaceOutput(id);
        EXPECT_NE(surface, nullptr);
        static const SurfaceOutput none;
        return surface ? *surface : none;
    }

    QStringList roles(const QString &id = QStringLiteral("S"))
    {
        QStringList result;
        for (const QVariant &row : surfaces.sectionRows(id))
            result << row.toMap().value(QStringLiteral("role")).toString();
        return result;
    }

    // Signals of the surface manager by name, with their arguments.
    void record(QStringList *log)
    {
        QObject::connect(&surfaces, &SurfaceConfigManager::surfacesChanged, &surfaces,
                         [log] { *log << QStringLiteral("surfacesChanged"); });
        QObject::connect(&surfaces, &SurfaceConfigManager::surfaceChanged, &surfaces,
                         [log](const QString &id) { *log << QStringLiteral("surfaceChanged ") + id; });
        QObject::connect(&surfaces, &SurfaceConfigManager::sectionRemoved, &surfaces,
                         [log](const QString &id, const QString &section) {
                             *log << QStringLiteral("sectionRemoved ") + id + QLatin1Char(' ') + section;
                         });
    }
};

TEST_F(SurfaceConfigManagerTest, CreatedSurfacesAreUnsizedAndNamed)
{
    QStringList log;
    record(&log);
    const QString wall = surfaces.createSurface(QStringLiteral("   "), false);
    const QString strip = surfaces.createSurface(QStringLiteral(" Ribbon "), true);
    ASSERT_FALSE(wall.isEmpty());
    EXPECT_EQ(log, (QStringList{QStringLiteral("surfacesChanged"), QStringLiteral("surfacesChanged")}));
    EXPECT_EQ(surfaces.surfaceCount(), 2);

    const QVariantList rows = surfaces.surfaceRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toMap(), (QVariantMap{{QStringLiteral("id"), wall},
                                               {QStringLiteral("name"), QStringLiteral("New surface")},
                                               {QStringLiteral("kind"), 0},
                                               {QStringLiteral("sectionCount"), 0},
                                               {QStringLiteral("cabinets"), 0},
                                               {QStringLiteral("resolutionWidth"), 0},
                                               {QStringLiteral("resolutionHeight"), 0},
                                               {QStringLiteral("hasFold"), false}}));
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("name")), QStringLiteral("Ribbon"));
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("kind")), 1);
    EXPECT_EQ(held(strip).syncGroupId, QStringLiteral("house"));
    EXPECT_FALSE(held(strip).fold.has_value());

    log.clear();
    EXPECT_TRUE(surfaces.setSurfaceName(strip, QStringLiteral("Ribbon")));
    EXPECT_FALSE(surfaces.setSurfaceName(strip, QStringLiteral("  ")));
    EXPECT_FALSE(surfaces.setSurfaceName(QStringLiteral("nobody"), QStringLiteral("X")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(surfaces.setSurfaceName(strip, QStringLiteral(" Upper ")));
    EXPECT_EQ(log, QStringList{QStringLiteral("surfacesChanged")});
    EXPECT_EQ(held(strip).label, QStringLiteral("Upper"));
}

TEST_F(SurfaceConfigManagerTest, NewSectionsGetUniqueRolesAndKeepTheSurfaceSize)
{
    addStrip({{QStringLiteral("Left"), 5}, {QStringLiteral("Left 2"), 1}});
    surfaces.setCabinetCount(QStringLiteral("S"), 20, 1);
    surfaces.addSection(QStringLiteral("S"), QStringLiteral(" Left "), 4, 0);
    surfaces.addSection(QStringLiteral("S"), QStringLiteral("  "), 2, 1);
    surfaces.addSection(QStringLiteral("S"), QString(), 1, 1);
    EXPECT_EQ(roles(), (QStringList{QStringLiteral("Left"), QStringLiteral("Left 2"), QStringLiteral("Left 3"),
                                    QStringLiteral("section"), QStringLiteral("section 2")}));
    EXPECT_EQ(cabinetsWide(held().geometry), 20) << "the run shrinks to 7";
    EXPECT_EQ(held().geometry.sections.last().tilesWide, 7);
    EXPECT_EQ(held().geometry.sections.at(2).tilesHigh, 1) << "at least one high";

    surfaces.addSection(QStringLiteral("S"), QStringLiteral("Wide"), 10, 1);
    EXPECT_EQ(cabinetsWide(held().geometry), 23) << "the sections outgrow the surface";
    EXPECT_EQ(assignedSectionCount(held().geometry), int(held().geometry.sections.size()));
}

TEST_F(SurfaceConfigManagerTest, SectionEditsByIndex)
{
    const struct
    {
        const char *what;
        std::function<void()> edit;
        QStringList roles;
        QStringList signalNames;
    } cases[] = {
        {"move 0 to 2", [this] { surfaces.moveSection(QStringLiteral("S"), 0, 2); },
         {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}, {QStringLiteral("surfaceChanged S")}},
        {"move 2 to 0", [this] { surfaces.moveSection(QStringLiteral("S"), 2, 0); },
         {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("surfaceChanged S")}},
        {"move onto itself", [this] { surfaces.moveSection(QStringLiteral("S"), 1, 1); },
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {}},
        {"move onto the run", [this] { surfaces.moveSection(QStringLiteral("S"), 0, 3); },
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {}},
        {"remove 1", [this] { surfaces.removeSection(QStringLiteral("S"), 1); },
         {QStringLiteral("A"), QStringLiteral("C")},
         {QStringLiteral("surfaceChanged S"), QStringLiteral("sectionRemoved S B")}},
        {"remove the run's index", [this] { surfaces.removeSection(QStringLiteral("S"), 3); },
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {}},
        {"tiles 0 x 0", [this] { surfaces.setSectionTiles(QStringLiteral("S"), 0, 0, 0); },
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {QStringLiteral("surfaceChanged S")}},
        {"type changed", [this] { surfaces.setParameterisation(QStringLiteral("S"), false); }, {},
         {QStringLiteral("surfaceChanged S")}},
        {"same type", [this] { surfaces.setParameterisation(QStringLiteral("S"), true); },
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        addStrip({{QStringLiteral("A"), 2}, {QStringLiteral("B"), 3}, {QStringLiteral("C"), 1}});
        surfaces.setCabinetCount(QStringLiteral("S"), 8, 1);
        QStringList log;
        record(&log);
        c.edit();
        EXPECT_EQ(roles(), c.roles);
        EXPECT_EQ(log, c.signalNames);
        EXPECT_EQ(cabinetsWide(held().geometry), 8) << "the size in cabinets stays";
        surfaces.disconnect();
    }

    surfaces.setSectionTiles(QStringLiteral("S"), 0, 0, 0);
    EXPECT_EQ(held().geometry.sections.first().tilesWide, 0);
    EXPECT_EQ(held().geometry.sections.first().tilesHigh, 1);
}

TEST_F(SurfaceConfigManagerTest, SectionRolesStayUniqueAndARefusedEditAnswersFalse)
{
    addStrip({{QStringLiteral("A"), 2}, {QStringLiteral("B"), 3}});
    QStringList log;
    record(&log);
    EXPECT_FALSE(surfaces.setSectionRole(QStringLiteral("S"), 1, QStringLiteral(" A ")));
    EXPECT_FALSE(surfaces.setSectionRole(QStringLiteral("S"), 1, QStringLiteral("   ")));
    EXPECT_FALSE(surfaces.setSectionRole(QStringLiteral("S"), 2, QStringLiteral("C")));
    EXPECT_TRUE(surfaces.setSectionRole(QStringLiteral("S"), 1, QStringLiteral("B ")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(surfaces.setSectionRole(QStringLiteral("S"), 1, QStringLiteral(" Home end ")));
    EXPECT_EQ(roles(), (QStringList{QStringLiteral("A"), QStringLiteral("Home end")}));
    EXPECT_EQ(log, QStringList{QStringLiteral("surfaceChanged S")});

    // The registry refuses an address another output has: the edit answers
    // that refusal, and setSectionRole answers the edit.
    DisplayOutput taken = plainOutput<DisplayOutput>(QStringLiteral("D"));
    taken.address = QStringLiteral("screen-1");
    ASSERT_TRUE(registry.upsert(taken));
    log.clear();
    EXPECT_FALSE(surfaces.edit(QStringLiteral("S"), [](SurfaceOutput &copy) {
        copy.address = QStringLiteral("screen-1");
        copy.geometry.sections[0].role = QStringLiteral("Lost");
    }));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(roles().first(), QStringLiteral("A"));
    EXPECT_FALSE(surfaces.edit(QStringLiteral("D"), [](SurfaceOutput &) {})) << "not an LED surface";
}

TEST_F(SurfaceConfigManagerTest, CabinetAndFoldValuesAreClamped)
{
    addStrip({{QStringLiteral("A"), 24}});
    surfaces.setFoldRaster(QStringLiteral("S"), 10, 10);
    EXPECT_FALSE(held().fold.has_value()) << "no fold yet";

    surfaces.enableFold(QStringLiteral("S"));
    ASSERT_TRUE(held().fold.has_value());
    EXPECT_EQ(*held().fold, fold(24, 1));
    QStringList log;
    record(&log);
    surfaces.enableFold(QStringLiteral("S"));
    EXPECT_TRUE(log.isEmpty()) << "a second call does nothing";

    const struct
    {
        const char *what;
        std::function<void()> edit;
        SurfaceMapping expected;
    } folds[] = {
        {"raster -5 x 300", [this] { surfaces.setFoldRaster(QStringLiteral("S"), -5, 300); },
         fold(24, 1, 0, 300)},
        {"grid 600 x -3", [this] { surfaces.setFoldGrid(QStringLiteral("S"), 600, -3); }, fold(512, 0, 0, 300)},
        {"grid 12 x 2", [this] { surfaces.setFoldGrid(QStringLiteral("S"), 12, 2); }, fold(12, 2, 0, 300)},
        {"origin -1, 7", [this] { surfaces.setFoldOrigin(QStringLiteral("S"), -1, 7); },
         [] {
             SurfaceMapping m = fold(12, 2, 0, 300);
             m.originY = 7;
             return m;
         }()},
    };
    for (const auto &f : folds) {
        SCOPED_TRACE(f.what);
        f.edit();
        EXPECT_EQ(*held().fold, f.expected);
    }

    surfaces.setFoldGrid(QStringLiteral("S"), 600, 3);
    const SurfaceMapping edited = *held().fold;
    registry.save();
    config.loadAll();
    ASSERT_TRUE(held().fold.has_value());
    EXPECT_EQ(*held().fold, edited) << "what was stored comes back after a restart";

    surfaces.setCabinet(QStringLiteral("S"), -4, 30, -2.5);
    EXPECT_EQ(held().geometry.cabinet, (Cabinet{0, 30, 0.0}));
    surfaces.setCabinet(QStringLiteral("S"), 10, 30, std::nan(""));
    EXPECT_EQ(held().geometry.cabinet, (Cabinet{10, 30, 0.0}));

    surfaces.disableFold(QStringLiteral("S"));
    EXPECT_FALSE(held().fold.has_value());
    surfaces.setCabinet(QStringLiteral("S"), 0, 30, 1.0);
    surfaces.enableFold(QStringLiteral("S"));
    EXPECT_FALSE(held().fold.has_value()) << "a cabinet 0 px wide cannot be folded";
}

TEST_F(SurfaceConfigManagerTest, FoldIssuesAndTheTextureLimit)
{
    addStrip({{QStringLiteral("A"), 30}});
    EXPECT_TRUE(surfaces.foldIssues(QStringLiteral("S")).isEmpty()) << "no fold";
    surfaces.enableFold(QStringLiteral("S"));
    surfaces.setFoldGrid(QStringLiteral("S"), 10, 2);
    for (const int report : {16384, 0, -1, 2000, 4096})
        surfaces.setDeviceTextureSizeMax(report);
    EXPECT_EQ(surfaces.deviceTextureSizeMax(), 2000);
    const QVariantList issues = surfaces.foldIssues(QStringLiteral("S"));
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues.at(0).toMap().value(QStringLiteral("severity")), 0);
    EXPECT_EQ(issues.at(0).toMap().value(QStringLiteral("message")).toString(),
              QStringLiteral("The fold holds 20 of 30 cabinets \u2014 cabinets 21\u201330 (A) do not show. Add a row "
                             "or widen the rows."));
    EXPECT_EQ(issues.at(1).toMap().value(QStringLiteral("message")).toString(),
              QStringLiteral("Full-width content on this surface needs a 3000 px texture; this machine's maximum is "
                             "2000 px."));
}

TEST_F(SurfaceConfigManagerTest, EditingRowsOfASurface)
{
    addStrip({{QStringLiteral("A"), 2}, {QStringLiteral("B"), 0}, {QStringLiteral("C"), 3}});
    surfaces.setCabinetCount(QStringLiteral("S"), 7, 1);
    surfaces.enableFold(QStringLiteral("S"));
    surfaces.setFoldGrid(QStringLiteral("S"), 4, 2);

    const QVariantMap row = surfaces.surfaceRow(QStringLiteral("S"));
    EXPECT_EQ(row.value(QStringLiteral("cabinetsWide")), 7);
    EXPECT_EQ(row.value(QStringLiteral("cabinetCount")), 7);
    EXPECT_EQ(row.value(QStringLiteral("resolutionWidth")), 700);
    EXPECT_EQ(row.value(QStringLiteral("foldCabinetsPerRow")), 4);
    EXPECT_EQ(row.value(QStringLiteral("rasterWidth")), 400);
    EXPECT_EQ(row.value(QStringLiteral("rasterHeight")), 100);
    EXPECT_TRUE(surfaces.surfaceRow(QStringLiteral("nobody")).isEmpty());

    const QVariantList sections = surfaces.sectionRows(QStringLiteral("S"));
    ASSERT_EQ(sections.size(), 3) << "the unassigned run is no row";
    EXPECT_EQ(sections.at(1).toMap().value(QStringLiteral("widthPx")), 0);
    EXPECT_EQ(sections.at(2).toMap().value(QStringLiteral("fromCabinet")), 3);
    EXPECT_EQ(sections.at(2).toMap().value(QStringLiteral("cabinetCount")), 3);
    EXPECT_EQ(sections.at(2).toMap().value(QStringLiteral("widthPx")), 300);
}

} // namespace
