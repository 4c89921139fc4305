// The venue's outputs and sync groups in arena.db as the real migrations make
// it: what a load produces, what a save writes, how section renames reach
// the rows that name sections by role, and the registry's load and save.

#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/StoreDatabase.h"
#include "modules/core/persistence/Stores.h"
#include "modules/outputs/config/OutputRepository.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/AudioDeviceOutput.h"

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

const QString kConnection = QStringLiteral("output_repository_test");

QJsonObject section(const QString &id, const QString &role, int wide, int high)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("role"), role}, {QStringLiteral("tilesWide"), wide},
            {QStringLiteral("tilesHigh"), high}};
}

QJsonObject surface(const QString &id, const QJsonArray &sections, const QJsonObject &extra = {})
{
    QJsonObject led{{QStringLiteral("parameterisation"), 1},
                    {QStringLiteral("geometry"),
                     QJsonObject{{QStringLiteral("cabinet"), QJsonObject{{QStringLiteral("pixelW"), 192},
                                                                         {QStringLiteral("pixelH"), 96},
                                                                         {QStringLiteral("pitchMm"), 10.0}}},
                                 {QStringLiteral("sections"), sections}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        led.insert(it.key(), it.value());
    return {{QStringLiteral("outputId"), id},         {QStringLiteral("label"), id},
            {QStringLiteral("kind"), 1},              {QStringLiteral("address"), QString()},
            {QStringLiteral("latencyOffsetNs"), 0.0}, {QStringLiteral("syncGroupId"), QStringLiteral("house")},
            {QStringLiteral("surface"), led}};
}

QJsonObject plain(const QString &id, int kind, const QJsonObject &extra = {})
{
    QJsonObject out{{QStringLiteral("outputId"), id}, {QStringLiteral("label"), id}, {QStringLiteral("kind"), kind},
                    {QStringLiteral("address"), QString()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

class OutputRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::optional<QSqlDatabase> db = StoreDatabase::open(m_dir.filePath(QStringLiteral("arena.db")), kConnection,
                                                             QStringLiteral(":/migrations/arena"), nullptr);
        ASSERT_TRUE(db.has_value());
        m_db = *db;
        ASSERT_TRUE(seedTopology(m_db));
        m_venue = activeVenueId(m_db);
    }

    void TearDown() override
    {
        m_db = QSqlDatabase();
        StoreDatabase::close(kConnection);
    }

    void run(const QString &sql)
    {
        QSqlQuery query(m_db);
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    QStringList rows(const QString &sql) { return persistence_test::rows(m_db, sql); }

    // Every output, section and group row of the venue, for comparing whole
    // states.
    QStringList snapshot()
    {
        QStringList all;
        for (const char *sql : {"SELECT * FROM output ORDER BY id", "SELECT * FROM output_assignment ORDER BY output_id",
                                "SELECT * FROM output_surface ORDER BY output_id",
                                "SELECT * FROM surface_section ORDER BY id", "SELECT * FROM sync_group ORDER BY id",
                                "SELECT * FROM rotation_item ORDER BY id"})
            all << rows(QString::fromLatin1(sql));
        return all;
    }

    bool save(const QList<QJsonObject> &outputs, const QList<QJsonObject> &groups = {},
              QList<ImportIssue> *issues = nullptr)
    {
        return OutputRepository(m_db, issues).saveAll(outputs, groups);
    }

    // A stored surface row with sections of the given widths (1 high).
    void storeSurface(const QString &id, int cabinetsWide, int cabinetsHigh, const QList<int> &widths)
    {
        run(QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', '%2', 1)").arg(m_venue, id));
        run(QStringLiteral("INSERT INTO output_surface(venue_id, output_id, cabinets_wide, cabinets_high) "
                           "VALUES('%1', '%2', %3, %4)")
                .arg(m_venue, id)
                .arg(cabinetsWide)
                .arg(cabinetsHigh));
        for (int i = 0; i < widths.size(); ++i)
            run(QStringLiteral("INSERT INTO surface_section(id, venue_id, output_id, position, role, tiles_wide) "
                               "VALUES('%2-%3', '%1', '%2', %3, 'R%3', %4)")
                    .arg(m_venue, id)
                    .arg(i)
                    .arg(widths.at(i)));
    }

    QTemporaryDir m_dir{scratchTemplate()};
    QSqlDatabase m_db;
    QString m_venue;
};

TEST_F(OutputRepositoryTest, LoadAddsTheUnassignedRunFromTheCabinetCounts)
{
    struct Case
    {
        const char *name;
        int wide;
        int high;
        QList<int> widths;
        QJsonValue run; // undefined: no run
    };
    const QString runId = QStringLiteral("unassigned-cabinets");
    const Case cases[] = {
        {"longer than the sections", 10, 1, {3, 4}, section(runId, QString(), 3, 1)},
        {"only taller", 5, 2, {3, 4}, section(runId, QString(), 0, 2)},
        {"exactly the sections", 7, 1, {3, 4}, QJsonValue::Undefined},
        {"no sections at all", 0, 1, {}, QJsonValue::Undefined},
        {"all unassigned", 6, 1, {}, section(runId, QString(), 6, 1)},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("s%1").arg(n++);
        storeSurface(id, c.wide, c.high, c.widths);
        QJsonArray sections;
        for (const QJsonObject &out : OutputRepository(m_db, nullptr).loadOutputs()) {
            if (out.value(QStringLiteral("outputId")).toString() == id)
                sections = out.value(QStringLiteral("surface"))[QStringLiteral("geometry")][QStringLiteral("sections")]
                               .toArray();
        }
        EXPECT_EQ(sections.size(), c.widths.size() + (c.run.isUndefined() ? 0 : 1));
        if (!c.run.isUndefined()) {
            EXPECT_EQ(sections.last(), c.run);
        }
    }
}

TEST_F(OutputRepositoryTest, LoadGivesKeysOnlyForWhatIsStored)
{
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind, position, label) VALUES('%1', 'b', 0, 0, 'B'), "
                       "('%1', 'a', 0, 0, 'A'), ('%1', 'k', 4, 1, 'K'), ('%1', 'f', 1, 2, 'F')")
            .arg(m_venue));
    run(QStringLiteral("INSERT INTO output_display(venue_id, output_id, raster_w, raster_h, pos_x, windowed) "
                       "VALUES('%1', 'a', NULL, 1080, 5, 0), ('%1', 'b', 1920, 1080, 0, 1)")
            .arg(m_venue));
    run(QStringLiteral("INSERT INTO output_surface(venue_id, output_id, fold_rows, fold_origin_x) "
                       "VALUES('%1', 'f', 3, 4)")
            .arg(m_venue));
    const QList<QJsonObject> outputs = OutputRepository(m_db, nullptr).loadOutputs();
    ASSERT_EQ(outputs.size(), 4);
    EXPECT_EQ(outputs.at(0).value(QStringLiteral("outputId")), QStringLiteral("a")) << "same position: id order";
    EXPECT_EQ(outputs.at(0).value(QStringLiteral("display")).toObject(),
              (QJsonObject{{QStringLiteral("posX"), 5}, {QStringLiteral("posY"), 0}, {QStringLiteral("rasterH"), 1080}}));
    EXPECT_TRUE(outputs.at(1).value(QStringLiteral("display"))[QStringLiteral("windowed")].toBool());
    EXPECT_EQ(outputs.at(0).value(QStringLiteral("address")), QString()) << "no assignment row";
    EXPECT_EQ(outputs.at(2).keys().size(), 6) << "kind 4: the common keys only";
    EXPECT_FALSE(outputs.at(3).value(QStringLiteral("surface")).toObject().contains(QStringLiteral("fold")));
}

TEST_F(OutputRepositoryTest, SaveWritesRowsWithTheirDefaults)
{
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind) VALUES('%1', 'old', 3)").arg(m_venue));
    QList<ImportIssue> issues;
    const QList<QJsonObject> outputs{
        surface(QStringLiteral("s"),
                {section(QStringLiteral("s1"), QStringLiteral("Left"), 4, 1),
                 section(QStringLiteral("s2"), QStringLiteral("Left"), 2, 1),
                 section(QStringLiteral("s3"), QStringLiteral(" "), 1, 1),
                 section(QStringLiteral("unassigned-cabinets"), QString(), 3, 2)}),
        surface(QStringLiteral("f"), {}, {{QStringLiteral("fold"), QJsonObject()}}),
        plain(QStringLiteral("d"), 0, {{QStringLiteral("latencyOffsetNs"), 1500.7}}),
        plain(QStringLiteral("n"), 2, {{QStringLiteral("latencyOffsetNs"), -1500.7},
                                       {QStringLiteral("syncGroupId"), QStringLiteral("gone")}}),
        plain(QStringLiteral("x"), 7, {{QStringLiteral("latencyOffsetNs"), 1e30}}),
        plain(QString(), 3),
        // No label, address or group name: empty texts, not a failed save.
        QJsonObject{{QStringLiteral("outputId"), QStringLiteral("bare")}, {QStringLiteral("kind"), 3}},
    };
    ASSERT_TRUE(save(outputs, {QJsonObject{{QStringLiteral("id"), QStringLiteral("side")}}}, &issues));

    EXPECT_EQ(rows(QStringLiteral("SELECT id, kind, sync_group_id, latency_offset_ns, position FROM output "
                                  "ORDER BY position")),
              (QStringList{"s|1|house|0|0", "f|1|house|0|1", "d|0|house|1500|2", "n|2|house|-1500|3",
                           "x|7|house|60000000000|4", "bare|3|house|0|6"}));
    EXPECT_EQ(issues, (QList<ImportIssue>{{QStringLiteral("output"), QStringLiteral("n"), QStringLiteral("syncGroupId"),
                                           QStringLiteral("house")}}));
    EXPECT_EQ(rows(QStringLiteral("SELECT output_id, cabinets_wide, cabinets_high, fold_cabinets_per_row, fold_rows "
                                  "FROM output_surface ORDER BY output_id")),
              (QStringList{"f|0|1|0|0", "s|10|2|NULL|NULL"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, role FROM surface_section ORDER BY position")),
              (QStringList{"s1|Left", "s2|Left 2", "s3|Section 3"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT raster_w, rate_num, pos_x, windowed FROM output_display")),
              (QStringList{"NULL|NULL|0|0"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT rate_num, rate_den FROM output_ndi")), (QStringList{"60|1"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM output_audio")), (QStringList{"1"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM sync_group ORDER BY id")), (QStringList{"house", "side"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT label, address FROM output o JOIN output_assignment a ON a.output_id = o.id "
                                  "WHERE o.id = 'bare'")),
              (QStringList{"|"}));

    // Without the surface's sections and without "side": both go, "house"
    // stays.
    ASSERT_TRUE(save({plain(QStringLiteral("d"), 0)}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM output")), (QStringList{"d"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM surface_section")), (QStringList{"0"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM sync_group")), (QStringList{"house"}));
    EXPECT_FALSE(save({}, {QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}})) << "a group without id";
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM output")), (QStringList{"d"}));
}

// Canvas C1 is patched to the surface, C2 is not; each has one row in each
// of the four tables that name sections by role, for the roles A, B and C.
class RoleCascadeTest : public OutputRepositoryTest
{
protected:
    void SetUp() override
    {
        OutputRepositoryTest::SetUp();
        ASSERT_TRUE(save({surface(QStringLiteral("s"), {section(QStringLiteral("a"), QStringLiteral("A"), 1, 1),
                                                         section(QStringLiteral("b"), QStringLiteral("B"), 1, 1),
                                                         section(QStringLiteral("c"), QStringLiteral("C"), 1, 1)})}));
        run(QStringLiteral("INSERT INTO canvas(id) VALUES('C1'), ('C2')"));
        run(QStringLiteral("INSERT INTO canvas_leg(venue_id, canvas_id, output_id, position) VALUES('%1', 'C1', 's', 0)")
                .arg(m_venue));
        run(QStringLiteral("INSERT INTO hot_button(slot_id) VALUES(1)"));
        run(QStringLiteral("INSERT INTO hot_button_source(slot_id, id, position, kind) VALUES(1, 'src', 0, 'media')"));
        run(QStringLiteral("INSERT INTO sequence(id, position) VALUES('q', 0)"));
        run(QStringLiteral("INSERT INTO cue(id, sequence_id, position) VALUES('cue', 'q', 0)"));
        int n = 0;
        for (const QString &canvas : {QStringLiteral("C1"), QStringLiteral("C2")}) {
            run(QStringLiteral("INSERT INTO rotation(id, canvas_id, position) VALUES('r%1', '%1', 0)").arg(canvas));
            for (const QString &role : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                ++n;
                run(QStringLiteral("INSERT INTO rotation_item(id, rotation_id, section_role, position) "
                                   "VALUES('i%1', 'r%2', '%3', %1)").arg(n).arg(canvas, role));
                run(QStringLiteral("INSERT INTO hot_button_source_target(slot_id, source_id, position, canvas_id, "
                                   "section_role) VALUES(1, 'src', %1, '%2', '%3')").arg(n).arg(canvas, role));
                run(QStringLiteral("INSERT INTO sequence_target(sequence_id, position, canvas_id, section_role) "
                                   "VALUES('q', %1, '%2', '%3')").arg(n).arg(canvas, role));
                run(QStringLiteral("INSERT INTO clip(id, cue_id, position, kind, canvas_id, section_role) "
                                   "VALUES('k%1', 'cue', %1, 'media', '%2', '%3')").arg(n).arg(canvas, role));
            }
        }
    }

    // The roles of each table's rows for one canvas, in row order.
    QStringList rolesOf(const QString &canvas)
    {
        QStringList all;
        all << rows(QStringLiteral("SELECT group_concat(section_role, '') FROM (SELECT i.section_role FROM rotation_item i "
                                   "JOIN rotation r ON r.id = i.rotation_id WHERE r.canvas_id = '%1' ORDER BY i.position)")
                        .arg(canvas));
        for (const char *table : {"hot_button_source_target", "sequence_target", "clip"})
            all << rows(QStringLiteral("SELECT group_concat(section_role, '') FROM (SELECT section_role FROM %1 "
                                       "WHERE canvas_id = '%2' ORDER BY position)")
                            .arg(QLatin1String(table), canvas));
        return all;
    }
};

TEST_F(RoleCascadeTest, SwapsAndChainsReachThePatchedCanvasOnly)
{
    struct Case
    {
        const char *name;
        QList<QString> roles; // new roles of the sections a, b, c
        QString patched;      // what C1's rows read afterwards
    };
    const Case cases[] = {
        {"swap", {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}, QStringLiteral("BAC")},
        {"chain", {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}, QStringLiteral("BCD")},
        {"blank", {QStringLiteral("A"), QStringLiteral("B"), QString()}, QStringLiteral("ABSection 3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh store.
        TearDown();
        QFile::remove(m_dir.filePath(QStringLiteral("arena.db")));
        SetUp();
        ASSERT_TRUE(save({surface(QStringLiteral("s"), {section(QStringLiteral("a"), c.roles.at(0), 1, 1),
                                                         section(QStringLiteral("b"), c.roles.at(1), 1, 1),
                                                         section(QStringLiteral("c"), c.roles.at(2), 1, 1)})}));
        EXPECT_EQ(rolesOf(QStringLiteral("C1")), QStringList(4, c.patched));
        EXPECT_EQ(rolesOf(QStringLiteral("C2")), QStringList(4, QStringLiteral("ABC")));
    }
}

TEST_F(RoleCascadeTest, AFailingCascadeStatementLeavesEverythingAsItWas)
{
    // The third statement of the swap writes the first new role into
    // rotation_item: refused here.
    run(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF section_role ON rotation_item "
                       "WHEN NEW.section_role = 'B' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const QStringList before = snapshot();
    EXPECT_FALSE(save({surface(QStringLiteral("s"), {section(QStringLiteral("a"), QStringLiteral("B"), 1, 1),
                                                      section(QStringLiteral("b"), QStringLiteral("A"), 1, 1)})},
                      {QJsonObject{{QStringLiteral("id"), QStringLiteral("side")}, {QStringLiteral("name"), QStringLiteral("S")}}}));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OutputRepositoryTest, RegistryLoadNormalisesAndNextSaveWritesBack)
{
    run(QStringLiteral("INSERT INTO sync_group(venue_id, id, name, position) VALUES('%1', 'z', 'Z', 0), "
                       "('%1', 'y', 'Y', 1)").arg(m_venue));
    run(QStringLiteral("DELETE FROM sync_group WHERE id = 'house'"));
    run(QStringLiteral("INSERT INTO output(venue_id, id, kind, sync_group_id, position) VALUES('%1', 'a', 3, 'z', 0), "
                       "('%1', 'b', 3, 'z', 1), ('%1', 'k', 4, 'z', 2)").arg(m_venue));
    const QString server = localPlayServerId(m_db);
    run(QStringLiteral("INSERT INTO output_assignment(venue_id, output_id, play_server_id, address) "
                       "VALUES('%1', 'a', '%2', 'dev#1'), ('%1', 'b', '%2', 'dev#1')").arg(m_venue, server));

    Stores stores{m_db, m_db, nullptr};
    PhysicalOutputRegistry registry;
    registry.setStores(&stores);
    MessageCapture log;
    registry.loadFromStores(stores);
    EXPECT_FALSE(registry.isDirty());
    ASSERT_EQ(registry.outputs().size(), 2);
    const QStringList warnings = log.texts(QtWarningMsg, kConfigCategory);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings.at(0).contains(QStringLiteral("\"a\"")) && warnings.at(0).contains(QStringLiteral("\"b\"")));
    EXPECT_EQ(warnings.at(1), QStringLiteral("PhysicalOutputRegistry: dropping output \"k\" -- missing id or unknown kind"));
    QList<QString> groups;
    for (const SyncGroup &group : registry.syncGroups())
        groups << group.id;
    EXPECT_EQ(groups, (QList<QString>{QStringLiteral("house"), QStringLiteral("z"), QStringLiteral("y")}));

    // Both outputs on one address stay editable in everything else.
    EXPECT_TRUE(registry.setLabel(QStringLiteral("b"), QStringLiteral("Booth")));
    EXPECT_TRUE(registry.setLatencyOffsetNs(QStringLiteral("a"), 1000));
    EXPECT_FALSE(registry.upsert([] {
        AudioDeviceOutput c;
        c.outputId = QStringLiteral("c");
        c.address = QStringLiteral("dev#1");
        return c;
    }())) << "a new output still may not take the address";
    EXPECT_TRUE(registry.isDirty());

    registry.saveToStores(stores);
    EXPECT_FALSE(registry.isDirty());
    EXPECT_EQ(rows(QStringLiteral("SELECT id, label FROM output ORDER BY position")), (QStringList{"a|", "b|Booth"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM sync_group ORDER BY position")), (QStringList{"house", "z", "y"}));
    EXPECT_TRUE(registry.remove(QStringLiteral("a")));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM output")), (QStringList{"b"})) << "removal is written at once";
}

} // namespace
