// The hot-button tables through the repository, on stores made by the real
// migrations: the grid, the pages, removing a page with the renumbering of
// every later slot, and buttons with their references.

#include "modules/hotbuttons/config/HotButtonRepository.h"

#include "HotButtonTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace hotbutton_test;

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class HotButtonRepositoryTest : public HotButtonStoreTest
{
protected:
    HotButtonRepository repository(QList<ImportIssue> *issues = nullptr)
    {
        return HotButtonRepository(arena(), &roles, issues);
    }

    // Everything the hot-button tables hold, for "nothing changed" checks.
    QStringList everything()
    {
        QStringList all;
        for (const char *table : {"hot_button_grid", "hot_button_page", "hot_button", "hot_button_bus",
                                  "hot_button_source", "hot_button_source_target", "hot_button_overlay_directive",
                                  "hot_button_trigger"})
            all << rows(arena(), QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(QLatin1String(table)));
        return all;
    }

    // A button with a row in every child table.
    QJsonObject fullButton(int slot)
    {
        return QJsonObject{
            {QStringLiteral("slotId"), slot},
            {QStringLiteral("desc"), QStringLiteral("button %1").arg(slot)},
            {QStringLiteral("mixerIds"), QJsonArray{busIds().first()}},
            {QStringLiteral("sources"),
             QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("video")},
                                    {QStringLiteral("id"), QStringLiteral("v")},
                                    {QStringLiteral("targets"), QJsonArray{QStringLiteral("canvas:c1")}}}}},
            {QStringLiteral("overlayDirectives"),
             QJsonArray{QJsonObject{{QStringLiteral("overlayId"), QStringLiteral("o1")}, {QStringLiteral("action"), 0}}}},
            {QStringLiteral("triggers"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("t")},
                                                                {QStringLiteral("fireAt"), 2},
                                                                {QStringLiteral("actionId"), QStringLiteral("StopAll")}}}},
        };
    }
};

TEST_F(HotButtonRepositoryTest, GridTakesItsDefaultsAndIsEmptyWithoutARow)
{
    run(arena(), QStringLiteral("DELETE FROM hot_button_grid"));
    EXPECT_TRUE(repository().loadGrid().isEmpty());

    ASSERT_TRUE(repository().saveGrid({}));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT * FROM hot_button_grid")), QStringList{QStringLiteral("1|5|5|1|800|10|0")});

    // Keys of the wrong type count as missing.
    ASSERT_TRUE(repository().saveGrid(parse(R"({"horizontalSlots": 4, "verticalSlots": "3", "layer": 2,
                                                "fade": 1500, "timeSize": 12, "pauseButton": true})")));
    EXPECT_EQ(repository().loadGrid(), parse(R"({"horizontalSlots": 4, "verticalSlots": 5, "layer": 2,
                                                 "fade": 1500, "timeSize": 12, "pauseButton": true})"));
}

TEST_F(HotButtonRepositoryTest, PagesUpsertAndLeaveThePagesNotGiven)
{
    ASSERT_TRUE(repository().savePages({parse(R"({"id": 2, "name": "Second", "visible": false})"),
                                        parse(R"({"id": 3, "name": "Third", "order": 1})")}));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT id, position, name, visible FROM hot_button_page ORDER BY id")),
              (QStringList{QStringLiteral("1|1|Page 1|1"), QStringLiteral("2|2|Second|0"),
                           QStringLiteral("3|1|Third|1")}));
    const QList<QJsonObject> pages = repository().loadPages();
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages.at(1), parse(R"({"id": 2, "name": "Second", "visible": false, "order": 2})"));
}

TEST_F(HotButtonRepositoryTest, RemovingAPageRenumbersEveryLaterSlotAndPage)
{
    addCanvas(QStringLiteral("c1"));
    addOverlay(QStringLiteral("o1"));
    // Pages at positions 1, 3, 2, 4: only positions above the removed
    // page's 3 move down.
    run(arena(), QStringLiteral("DELETE FROM hot_button_page"));
    run(arena(), QStringLiteral("INSERT INTO hot_button_page(id, position, name) VALUES "
                                "(1, 1, 'P1'), (2, 3, 'P2'), (3, 2, 'P3'), (4, 4, 'P4')"));
    for (int slot : {5, 20, 21, 40, 41, 80})
        ASSERT_TRUE(repository().saveButton(fullButton(slot)));

    ASSERT_TRUE(repository().removePage(2, 20));

    for (const char *table : {"hot_button", "hot_button_bus", "hot_button_source", "hot_button_source_target",
                              "hot_button_overlay_directive", "hot_button_trigger"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(rows(arena(), QStringLiteral("SELECT slot_id FROM %1 ORDER BY slot_id").arg(QLatin1String(table))),
                  (QStringList{QStringLiteral("5"), QStringLiteral("20"), QStringLiteral("21"), QStringLiteral("60")}));
    }
    // Slot 41 moved with its own rows.
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT label FROM hot_button WHERE slot_id = 21")),
              QStringList{QStringLiteral("button 41")});
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT id, position, name FROM hot_button_page ORDER BY id")),
              (QStringList{QStringLiteral("1|1|P1"), QStringLiteral("2|2|P3"), QStringLiteral("3|3|P4")}));
    EXPECT_EQ(rows(arena(), QStringLiteral("PRAGMA foreign_key_check")), QStringList());
}

TEST_F(HotButtonRepositoryTest, RemovingAPageRefusesNonsenseWithoutTouchingTheStore)
{
    ASSERT_TRUE(repository().saveButton(parse(R"({"slotId": 21, "desc": "kept"})")));
    const QStringList before = everything();
    EXPECT_FALSE(repository().removePage(0, 20));
    EXPECT_FALSE(repository().removePage(2, 0));
    EXPECT_EQ(everything(), before);
}

TEST_F(HotButtonRepositoryTest, DanglingReferencesAreClearedOrDroppedAndRecorded)
{
    addCanvas(QStringLiteral("c1"));
    addCanvas(QStringLiteral("led"));
    addOverlay(QStringLiteral("o1"));
    addMedia(QStringLiteral("m1"), QStringLiteral("Video"));
    QJsonObject button = parse(R"({
        "slotId": 12,
        "mixerIds": ["BUS", "gone-bus", ""],
        "sources": [
            {"kind": "audio", "id": "a", "mediaEntryId": "gone-media", "cueSetId": "gone-cue"},
            {"kind": "video", "id": "v", "mediaEntryId": "m1",
             "targets": ["canvas:c1", "bus:b1", "canvas:gone", "zone:led#s-zzzzzzzzzz", "zone:led#s-left", ""]}
        ],
        "audioSourceId": "nobody",
        "overlayDirectives": [{"overlayId": "o1", "action": 0}, {"overlayId": "gone", "action": 1},
                              {"groupId": "gone-group", "action": 1}, {"action": 1}]
    })");
    QJsonArray buses = button.value(QLatin1String("mixerIds")).toArray();
    buses.replace(0, busIds().first());
    button.insert(QStringLiteral("mixerIds"), buses);

    QList<ImportIssue> issues;
    ASSERT_TRUE(repository(&issues).saveButton(button));
    const auto issue = [](const char *field, const char *action) {
        return ImportIssue{QStringLiteral("slot_data"), QStringLiteral("slot_12"), QString::fromLatin1(field),
                           QString::fromLatin1(action)};
    };
    EXPECT_EQ(issues, (QList<ImportIssue>{
                          issue("mixerIds[1]", "dropped"),
                          issue("mixerIds[2]", "dropped"),
                          issue("sources[0].mediaEntryId", "cleared"),
                          issue("sources[0].cueSetId", "cleared"),
                          issue("sources[1].targets[1]", "dropped"),
                          issue("sources[1].targets[2]", "dropped"),
                          issue("sources[1].targets[3]", "unbound"),
                          issue("sources[1].targets[5]", "dropped"),
                          issue("audioSourceId", "cleared"),
                          issue("overlayDirectives[1]", "dropped"),
                          issue("overlayDirectives[2]", "dropped"),
                          issue("overlayDirectives[3]", "dropped"),
                      }));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT position, media_entry_id, cue_set_id, audio_selected "
                                           "FROM hot_button_source ORDER BY position")),
              (QStringList{QStringLiteral("0|NULL|NULL|0"), QStringLiteral("1|m1|NULL|0")}));
    // Kept targets count their own positions; an unbound section is kept
    // under its placeholder role.
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT position, canvas_id, section_role FROM hot_button_source_target "
                                           "ORDER BY position")),
              (QStringList{QStringLiteral("0|c1|NULL"), QStringLiteral("1|led|Unresolved s-zzzzzz"),
                           QStringLiteral("2|led|Left")}));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT position, overlay_id FROM hot_button_overlay_directive")),
              QStringList{QStringLiteral("0|o1")});

    // Without a list of issues an unbound section is not worth a line.
    MessageCapture log;
    ASSERT_TRUE(repository().saveButton(button));
    const QStringList lines = log.texts(QtInfoMsg, persistence_test::kConfigCategory);
    EXPECT_EQ(lines.filter(QStringLiteral("reference")).size(), 11) << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(lines.filter(QStringLiteral("unbound")).isEmpty());
}

TEST_F(HotButtonRepositoryTest, ConstraintBreakFailsTheWholeSaveAndKeepsTheEarlierRows)
{
    const struct
    {
        const char *name;
        const char *button;
    } cases[] = {
        {"two sources with one id", R"({"slotId": 3, "desc": "changed", "sources": [
            {"kind": "audio", "id": "x"}, {"kind": "video", "id": "x"}]})"},
        {"a trigger firing at 3", R"({"slotId": 3, "desc": "changed", "triggers": [
            {"id": "t", "fireAt": 3, "actionId": "StopAll"}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(repository().saveButton(parse(R"({"slotId": 3, "desc": "earlier",
            "sources": [{"kind": "audio", "id": "a"}], "audioSourceId": "a"})")));
        const QStringList before = everything();
        EXPECT_FALSE(repository().saveButton(parse(c.button)));
        EXPECT_EQ(everything(), before);
    }
}

TEST_F(HotButtonRepositoryTest, ButtonsLoadInTheShapeTheirRowsGive)
{
    addCanvas(QStringLiteral("c1"));
    addCanvas(QStringLiteral("led"));
    addHideGroup(QStringLiteral("g1"));
    addOverlay(QStringLiteral("o1"));
    const QString first = busIds().at(0);
    const QString second = busIds().at(1);
    QJsonObject button = parse(R"({
        "slotId": 7, "desc": "Goal", "color": "#ff0000", "fontSize": 20, "fontColor": "#000000",
        "fadeOut": false, "fadeOthers": true, "letFade": true, "stopOnTakeover": true, "type": 4,
        "levelOffsetDb": -3.5,
        "sources": [
            {"kind": "audio", "id": "a"},
            {"kind": "Audio", "id": "capital", "tempoPercent": 120},
            {"kind": "video", "id": "v", "wholeClipLoop": true, "imageDurationMs": 0,
             "targets": ["canvas:c1", "zone:led#s-left", "zone:led#s-nowhere1"]},
            {"kind": "stream", "id": "s", "streamId": "cam", "fit": 2, "imageMode": 0}
        ],
        "audioSourceId": "a",
        "overlayDirectives": [{"overlayId": "o1", "groupId": "g1", "action": 1}],
        "triggers": [{"id": "t", "fireAt": 1, "actionId": "ShowGo", "params": {}}]
    })");
    // A bus named twice keeps its first place; the next one still counts it.
    button.insert(QStringLiteral("mixerIds"), QJsonArray{first, first, second});
    ASSERT_TRUE(repository().saveButton(button));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT position FROM hot_button_bus ORDER BY position")),
              (QStringList{QStringLiteral("0"), QStringLiteral("2")}));

    const QList<QJsonObject> loaded = repository().loadButtons();
    ASSERT_EQ(loaded.size(), 1);
    QJsonObject expected = parse(R"({
        "slotId": 7, "desc": "Goal", "color": "#ff0000", "fontSize": 20, "fontColor": "#000000",
        "fadeOut": false, "fadeOthers": true, "letFade": true, "stopOnTakeover": true, "type": 4,
        "levelOffsetDb": -3.5,
        "sources": [
            {"kind": "audio", "id": "a", "mediaEntryId": "", "cueSetId": "", "tempoPercent": 0},
            {"kind": "video", "id": "capital", "mediaEntryId": "", "cueSetId": "", "targets": [], "canvasIds": [],
             "fit": 0, "imageMode": 0},
            {"kind": "video", "id": "v", "mediaEntryId": "", "cueSetId": "", "wholeClipLoop": true,
             "targets": ["canvas:c1", "zone:led#s-left", "zone:led#role:Unresolved s-nowher"], "canvasIds": ["c1"],
             "fit": 0, "imageMode": 0, "imageDurationMs": 0},
            {"kind": "stream", "id": "s", "streamId": "cam", "mediaEntryId": "", "cueSetId": "", "targets": [],
             "canvasIds": [], "fit": 2, "imageMode": 0}
        ],
        "audioSourceId": "a",
        "overlayDirectives": [{"groupId": "g1", "action": 1}],
        "triggers": [{"id": "t", "fireAt": 1, "actionId": "ShowGo", "params": {}}]
    })");
    expected.insert(QStringLiteral("mixerIds"), QJsonArray{first, second});
    EXPECT_EQ(loaded.first(), expected) << QJsonDocument(loaded.first()).toJson().toStdString();

    // What was loaded saves back to the same targets: the placeholder keeps
    // its role.
    const QString targets = QStringLiteral("SELECT * FROM hot_button_source_target ORDER BY source_id, position");
    const QStringList before = rows(arena(), targets);
    ASSERT_TRUE(repository().saveButton(loaded.first()));
    EXPECT_EQ(rows(arena(), targets), before);

    // A silent button without triggers loads with an empty designation and
    // no triggers key.
    ASSERT_TRUE(repository().saveButton(parse(R"({"slotId": 8, "audioSourceId": "nobody"})")));
    const QJsonObject silent = repository().loadButtons().at(1);
    EXPECT_EQ(silent.value(QLatin1String("audioSourceId")), QJsonValue(QString()));
    EXPECT_FALSE(silent.contains(QLatin1String("triggers")));
}

TEST_F(HotButtonRepositoryTest, RemovingButtonsTakesTheirChildRows)
{
    addCanvas(QStringLiteral("c1"));
    addOverlay(QStringLiteral("o1"));
    ASSERT_TRUE(repository().saveButtons({fullButton(1), fullButton(2)}));
    ASSERT_TRUE(repository().removeButton(1));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT DISTINCT slot_id FROM hot_button_source_target")),
              QStringList{QStringLiteral("2")});
    ASSERT_TRUE(repository().removeAllButtons());
    ASSERT_TRUE(repository().removeAllPages());
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT (SELECT count(*) FROM hot_button_trigger) + "
                                           "(SELECT count(*) FROM hot_button_page)")),
              QStringList{QStringLiteral("0")});

    // One bad button keeps the others of the same call out too.
    QJsonObject bad = fullButton(4);
    bad.insert(QStringLiteral("triggers"), QJsonArray{QJsonObject{{QStringLiteral("fireAt"), 9}}});
    EXPECT_FALSE(repository().saveButtons({fullButton(3), bad}));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT count(*) FROM hot_button")), QStringList{QStringLiteral("0")});
}

} // namespace
