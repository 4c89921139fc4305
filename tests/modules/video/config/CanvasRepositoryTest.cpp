// The canvas rows, their legs per venue and their idle content in arena.db,
// on a store made by the real migrations with two venues.

#include "modules/video/config/CanvasRepository.h"
#include "tests/modules/core/persistence/PersistenceTestSupport.h"
#include "tests/modules/video/config/VideoStoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace video_test;
using persistence_test::MessageCapture;

QJsonObject canvasJson(const QString &id, const QStringList &legOutputs = {})
{
    QJsonArray legs;
    for (const QString &output : legOutputs)
        legs.append(QJsonObject{{QStringLiteral("physicalOutputId"), output}});
    return {{QStringLiteral("canvasId"), id}, {QStringLiteral("name"), id + QStringLiteral(" name")},
            {QStringLiteral("legs"), legs}};
}

QJsonObject withIdle(QJsonObject canvas, const CanvasIdleContent &idle)
{
    canvas.insert(QStringLiteral("idle"), idle.toJson());
    return canvas;
}

class CanvasRepositoryTest : public VideoStoreFixture
{
protected:
    void SetUp() override
    {
        VideoStoreFixture::SetUp();
        for (const char *id : {"X", "Y"}) {
            addOutputRow(v1, QLatin1String(id));
            addOutputRow(v2, QLatin1String(id));
        }
    }

    CanvasRepository repository(QList<ImportIssue> *issues = nullptr) { return CanvasRepository(m_arena, issues); }
};

TEST_F(CanvasRepositoryTest, SaveReplacesTheStoredCanvasesWithEverythingThatHangsOnThem)
{
    CanvasIdleContent idle{CanvasIdleContent::Clip, QStringLiteral("m"), {}, 0, {}, {}, {QStringLiteral("b1")}};
    ASSERT_TRUE(repository().saveAll(
        {canvasJson(QStringLiteral("A"), {QStringLiteral("X")}), canvasJson(QStringLiteral("B")),
         withIdle(canvasJson(QStringLiteral("C"), {QStringLiteral("X"), QStringLiteral("Y")}), idle)}));
    exec(m_arena, QStringLiteral("INSERT INTO canvas_leg(venue_id, canvas_id, output_id, position) "
                                 "VALUES('%1', 'C', 'Y', 0)")
                      .arg(v2));

    // An object without an id in the middle takes no place.
    ASSERT_TRUE(repository().saveAll(
        {canvasJson(QStringLiteral("A"), {QStringLiteral("X")}), QJsonObject{{QStringLiteral("canvasId"), QString()}},
         canvasJson(QStringLiteral("B"))}));

    EXPECT_EQ(column(QStringLiteral("SELECT id || '@' || position FROM canvas ORDER BY position")),
              (QStringList{QStringLiteral("A@0"), QStringLiteral("B@1")}));
    EXPECT_EQ(column(QStringLiteral("SELECT canvas_id FROM canvas_leg")), QStringList{QStringLiteral("A")});
    EXPECT_EQ(count(m_arena, QStringLiteral("canvas_idle")), 0);
    EXPECT_EQ(count(m_arena, QStringLiteral("canvas_idle_bus")), 0);

    const QList<QJsonObject> loaded = repository().loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.at(0).value(QLatin1String("legs")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("physicalOutputId"), QStringLiteral("X")},
                                      {QStringLiteral("enabled"), true},
                                      {QStringLiteral("fitMode"), 0}}}));
    EXPECT_FALSE(loaded.at(0).contains(QLatin1String("kind"))) << "no kind stored as NULL";
    EXPECT_FALSE(loaded.at(0).contains(QLatin1String("idle")));
    EXPECT_EQ(column(QStringLiteral("SELECT COALESCE(parameterisation, 'null') FROM canvas WHERE id = 'A'")),
              QStringList{QStringLiteral("null")});
}

TEST_F(CanvasRepositoryTest, EveryStoredSettingComesBack)
{
    QJsonObject canvas = QJsonDocument::fromJson(R"({"canvasId":"S","name":"Ribbon","kind":1,"resolutionWidth":3840,
        "resolutionHeight":64,"transitionType":3,"transitionDurationMs":750,"transitionDirection":2,
        "transitionSoftness":0.25,"transitionEasing":1,"show":false,"alwaysOnTop":true,"enabled":false,"fitMode":2,
        "legs":[{"physicalOutputId":"Y","enabled":false,"fitMode":2}]})")
                             .object();
    ASSERT_TRUE(repository().saveAll({canvas}));
    const QList<QJsonObject> loaded = repository().loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first(), canvas);
}

TEST_F(CanvasRepositoryTest, MissingOutputsDropTheirLegsAndAreRecorded)
{
    QList<ImportIssue> issues;
    ASSERT_TRUE(repository(&issues).saveAll(
        {canvasJson(QStringLiteral("A"), {QStringLiteral("X"), QStringLiteral("gone"), QStringLiteral("Y")})}));
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().kind, QStringLiteral("canvases"));
    EXPECT_EQ(issues.first().id, QStringLiteral("A"));
    EXPECT_EQ(issues.first().field, QStringLiteral("legs[1]"));
    EXPECT_EQ(issues.first().action, QStringLiteral("dropped"));
    EXPECT_EQ(column(QStringLiteral("SELECT output_id || '@' || position FROM canvas_leg ORDER BY position")),
              (QStringList{QStringLiteral("X@0"), QStringLiteral("Y@1")}));
}

TEST_F(CanvasRepositoryTest, IdleContentRowsAndBuses)
{
    const struct
    {
        const char *what;
        CanvasIdleContent idle;
        QStringList idleRows;
        QStringList busRows;
        int loadedKind;
    } cases[] = {
        {"buses b1, empty, b2, b1 again",
         {CanvasIdleContent::Image, QStringLiteral("m"), {}, 0, {}, {},
          {QStringLiteral("b1"), QString(), QStringLiteral("b2"), QStringLiteral("b1")}},
         {QStringLiteral("image|m||none||")},
         {QStringLiteral("b1@0"), QStringLiteral("b2@1")},
         CanvasIdleContent::Image},
        {"none with a backup writes nothing",
         {CanvasIdleContent::None, {}, {}, CanvasIdleContent::Stream, {}, QStringLiteral("s"), {QStringLiteral("b")}},
         {},
         {},
         CanvasIdleContent::None},
        {"a stream with a media backup",
         {CanvasIdleContent::Stream, {}, QStringLiteral("s1"), CanvasIdleContent::Clip, QStringLiteral("m2"), {}, {}},
         {QStringLiteral("stream||s1|clip|m2|")},
         {},
         CanvasIdleContent::Stream},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(repository().saveAll({withIdle(canvasJson(QStringLiteral("A")), c.idle)}));
        EXPECT_EQ(column(QStringLiteral("SELECT kind || '|' || media_entry_id || '|' || stream_id || '|' || "
                                        "backup_kind || '|' || backup_media_entry_id || '|' || backup_stream_id "
                                        "FROM canvas_idle")),
                  c.idleRows);
        EXPECT_EQ(column(QStringLiteral("SELECT bus_id || '@' || position FROM canvas_idle_bus ORDER BY position")),
                  c.busRows);
        const CanvasIdleContent loaded = repository().loadIdle(QStringLiteral("A"));
        EXPECT_EQ(loaded.kind, c.loadedKind);
        EXPECT_EQ(repository().loadAll().first().contains(QLatin1String("idle")),
                  c.loadedKind != CanvasIdleContent::None);
    }

    exec(m_arena, QStringLiteral("DELETE FROM canvas_idle"));
    exec(m_arena, QStringLiteral("INSERT INTO canvas_idle(canvas_id, kind, backup_kind) VALUES('A', 'clip', 'none')"));
    const CanvasIdleContent clip = repository().loadIdle(QStringLiteral("A"));
    EXPECT_EQ(clip.kind, CanvasIdleContent::Clip);
    EXPECT_EQ(clip.backupKind, CanvasIdleContent::None);
    EXPECT_EQ(repository().loadIdle(QStringLiteral("nobody")), CanvasIdleContent());
}

TEST_F(CanvasRepositoryTest, LegsOfOtherVenuesAreLeftAloneAndReported)
{
    ASSERT_TRUE(repository().saveAll({canvasJson(QStringLiteral("A"), {QStringLiteral("X")}),
                                      canvasJson(QStringLiteral("B"), {QStringLiteral("Y")})}));
    exec(m_arena, QStringLiteral("INSERT INTO canvas_leg(venue_id, canvas_id, output_id, position) "
                                 "VALUES('%1', 'A', 'Y', 0), ('%1', 'A', 'X', 1)")
                      .arg(v2));

    ASSERT_TRUE(repository().saveAll({canvasJson(QStringLiteral("A")), canvasJson(QStringLiteral("B"))}));

    EXPECT_EQ(column(QStringLiteral("SELECT output_id FROM canvas_leg WHERE venue_id = '%1' ORDER BY position").arg(v2)),
              (QStringList{QStringLiteral("Y"), QStringLiteral("X")}));
    EXPECT_EQ(count(m_arena, QStringLiteral("canvas_leg WHERE venue_id = '%1'").arg(v1)), 0);
    EXPECT_EQ(repository().patchedInOtherVenues(), QSet<QString>{QStringLiteral("A")});
    const QList<OtherVenueLegs> elsewhere = repository().legsInOtherVenues(QStringLiteral("A"));
    ASSERT_EQ(elsewhere.size(), 1);
    EXPECT_EQ(elsewhere.first().venueName, QStringLiteral("Second"));
    EXPECT_EQ(elsewhere.first().outputs, (QList<QString>{QStringLiteral("Y label"), QStringLiteral("X label")}));
}

TEST_F(CanvasRepositoryTest, ASharedSectionRoleIsReportedOnceWhenLoading)
{
    exec(m_arena, QStringLiteral("INSERT INTO surface_section(id, venue_id, output_id, position, role, tiles_wide) "
                                 "VALUES('s1', '%1', 'X', 0, 'Left', 2), ('s2', '%1', 'Y', 0, 'Left', 2), "
                                 "('s3', '%1', 'Y', 1, 'Right', 2)")
                      .arg(v1));
    ASSERT_TRUE(repository().saveAll({canvasJson(QStringLiteral("A"), {QStringLiteral("X"), QStringLiteral("Y")}),
                                      canvasJson(QStringLiteral("B"), {QStringLiteral("Y")})}));
    MessageCapture capture;
    repository().loadAll();
    EXPECT_EQ(capture.texts(QtWarningMsg, QStringLiteral("svl.core.config")),
              QStringList{QStringLiteral("section role \"Left\" is on more than one leg of canvas \"A\" - content "
                                         "resolves to the first leg's section")});
}

// A save rewrites only the canvases that differ from what is stored, so a
// wrong "unchanged" verdict would silently lose an edit. Every stored field
// of a canvas, its legs and its idle content is edited in turn on the middle
// of three canvases; the edit must come back, and the two others must not be
// written.
TEST_F(CanvasRepositoryTest, OnlyTheEditedCanvasIsWrittenAndEveryEditLands)
{
    const auto base = [] {
        QJsonObject middle = QJsonDocument::fromJson(R"({"canvasId":"B","name":"Ribbon","kind":1,
            "resolutionWidth":3840,"resolutionHeight":64,"transitionType":3,"transitionDurationMs":750,
            "transitionDirection":2,"transitionSoftness":0.25,"transitionEasing":1,"show":false,"alwaysOnTop":true,
            "enabled":false,"fitMode":2,"legs":[{"physicalOutputId":"X","enabled":true,"fitMode":0},
            {"physicalOutputId":"Y","enabled":false,"fitMode":2}]})")
                                 .object();
        CanvasIdleContent idle{CanvasIdleContent::Stream, QStringLiteral("m"), QStringLiteral("s"),
                               CanvasIdleContent::Image, QStringLiteral("bm"), {},
                               {QStringLiteral("b1"), QStringLiteral("b2")}};
        return QList<QJsonObject>{canvasJson(QStringLiteral("A"), {QStringLiteral("X")}), withIdle(middle, idle),
                                  canvasJson(QStringLiteral("C"), {QStringLiteral("Y")})};
    };
    const auto setIdle = [](QJsonObject &canvas, const char *key, const QJsonValue &value) {
        QJsonObject idle = canvas.value(QLatin1String("idle")).toObject();
        idle.insert(QLatin1String(key), value);
        canvas.insert(QStringLiteral("idle"), idle);
    };
    const auto setLeg = [](QJsonObject &canvas, int index, const char *key, const QJsonValue &value) {
        QJsonArray legs = canvas.value(QLatin1String("legs")).toArray();
        QJsonObject leg = legs.at(index).toObject();
        leg.insert(QLatin1String(key), value);
        legs.replace(index, leg);
        canvas.insert(QStringLiteral("legs"), legs);
    };

    const struct
    {
        const char *edit;
        std::function<void(QJsonObject &)> apply;
    } cases[] = {
        {"name", [](QJsonObject &c) { c.insert(QStringLiteral("name"), QStringLiteral("Fascia")); }},
        {"kind removed", [](QJsonObject &c) { c.remove(QStringLiteral("kind")); }},
        {"kind", [](QJsonObject &c) { c.insert(QStringLiteral("kind"), 0); }},
        {"width", [](QJsonObject &c) { c.insert(QStringLiteral("resolutionWidth"), 1920); }},
        {"duration", [](QJsonObject &c) { c.insert(QStringLiteral("transitionDurationMs"), 751); }},
        {"softness", [](QJsonObject &c) { c.insert(QStringLiteral("transitionSoftness"), 0.2500001); }},
        {"show", [](QJsonObject &c) { c.insert(QStringLiteral("show"), true); }},
        {"fit", [](QJsonObject &c) { c.insert(QStringLiteral("fitMode"), 1); }},
        {"leg enabled", [&](QJsonObject &c) { setLeg(c, 1, "enabled", true); }},
        {"leg fit", [&](QJsonObject &c) { setLeg(c, 0, "fitMode", 1); }},
        {"leg output", [&](QJsonObject &c) { setLeg(c, 0, "physicalOutputId", QStringLiteral("Y")); }},
        {"leg removed",
         [](QJsonObject &c) {
             QJsonArray legs = c.value(QLatin1String("legs")).toArray();
             legs.removeLast();
             c.insert(QStringLiteral("legs"), legs);
         }},
        {"idle kind", [&](QJsonObject &c) { setIdle(c, "kind", QStringLiteral("clip")); }},
        {"idle backup", [&](QJsonObject &c) { setIdle(c, "backupMediaEntryId", QStringLiteral("other")); }},
        {"idle bus order",
         [&](QJsonObject &c) { setIdle(c, "busIds", QJsonArray{QStringLiteral("b2"), QStringLiteral("b1")}); }},
        {"idle removed", [](QJsonObject &c) { c.remove(QStringLiteral("idle")); }},
    };

    for (const auto &edit : cases) {
        SCOPED_TRACE(edit.edit);
        exec(m_arena, QStringLiteral("DELETE FROM canvas"));
        QList<QJsonObject> canvases = base();
        ASSERT_TRUE(repository().saveAll(canvases));
        const QList<QJsonObject> stored = repository().loadAll();

        const auto changes = [this] {
            return column(QStringLiteral("SELECT total_changes()")).value(0).toLongLong();
        };
        const qint64 before = changes();
        ASSERT_TRUE(repository().saveAll(canvases));
        EXPECT_EQ(changes(), before) << "an unchanged save writes nothing";

        edit.apply(canvases[1]);
        ASSERT_TRUE(repository().saveAll(canvases));
        const QList<QJsonObject> loaded = repository().loadAll();
        ASSERT_EQ(loaded.size(), 3);
        EXPECT_EQ(loaded.at(0), stored.at(0));
        EXPECT_EQ(loaded.at(2), stored.at(2));
        EXPECT_NE(loaded.at(1), stored.at(1)) << "the edit was saved";

        // Saving what was loaded back must be a no-op too.
        const qint64 settled = changes();
        ASSERT_TRUE(repository().saveAll(loaded));
        EXPECT_EQ(changes(), settled);
        EXPECT_EQ(repository().loadAll(), loaded);
    }
}

TEST_F(CanvasRepositoryTest, AFailingStatementRollsTheWholeSaveBack)
{
    ASSERT_TRUE(repository().saveAll({canvasJson(QStringLiteral("A"), {QStringLiteral("X")})}));
    const QStringList before = rows(m_arena, QStringLiteral("canvas")) + rows(m_arena, QStringLiteral("canvas_leg"));
    exec(m_arena, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON canvas_idle BEGIN "
                                 "SELECT RAISE(ABORT, 'refused'); END"));
    MessageCapture capture;
    EXPECT_FALSE(repository().saveAll(
        {canvasJson(QStringLiteral("B"), {QStringLiteral("Y")}),
         withIdle(canvasJson(QStringLiteral("C")), idleOf(CanvasIdleContent::Image))}));
    EXPECT_EQ(rows(m_arena, QStringLiteral("canvas")) + rows(m_arena, QStringLiteral("canvas_leg")), before);
}

} // namespace
