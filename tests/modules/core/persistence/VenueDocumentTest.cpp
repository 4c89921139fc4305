#include "modules/core/persistence/VenueRepository.h"

#include "VenueTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace persistence_test;
using namespace venue_test;

namespace {

const QStringList kDocumentTables = {
    QStringLiteral("play_server"),    QStringLiteral("sync_group"),     QStringLiteral("output"),
    QStringLiteral("output_assignment"), QStringLiteral("output_display"), QStringLiteral("output_surface"),
    QStringLiteral("output_ndi"),     QStringLiteral("output_audio"),   QStringLiteral("surface_section"),
    QStringLiteral("stream"),         QStringLiteral("stream_ndi"),     QStringLiteral("stream_srt")};

const QString kUnreadable = QStringLiteral("venue  format unreadable");

bool isNewId(const QString &id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

QByteArray bytes(const QJsonObject &document)
{
    return QJsonDocument(document).toJson();
}

// Replaces one element of a table's array in the document.
template <typename Edit>
void editRow(QJsonObject &document, const QString &table, int index, Edit edit)
{
    QJsonObject tables = document.value(QStringLiteral("tables")).toObject();
    QJsonArray rows = tables.value(table).toArray();
    QJsonObject row = rows.at(index).toObject();
    edit(row);
    rows.replace(index, row);
    tables.insert(table, rows);
    document.insert(QStringLiteral("tables"), tables);
}

// A store with the active venue and "Hall", furnished with a row in every
// venue table, and the canvas "Main" and bus "PA" its legs name.
class VenueDocumentTest : public VenueFixture
{
protected:
    void SetUp() override
    {
        VenueFixture::SetUp();
        m_hall = addVenue(QStringLiteral("Hall"));
        furnish(m_hall);
    }

    VenueRepository repo() { return VenueRepository(m_arena, {}); }

    QJsonObject exported(const QString &venueId) { return QJsonDocument::fromJson(repo().exportJson(venueId)).object(); }

    QString import(const QByteArray &json)
    {
        m_warnings.clear();
        return repo().importJson(json, &m_warnings);
    }

    QString m_hall;
    QStringList m_warnings;
};

// --- export -----------------------------------------------------------------

TEST_F(VenueDocumentTest, ExportWritesSortedIndentedJsonWithEveryTable)
{
    const QByteArray json = repo().exportJson(m_hall);
    const QJsonObject document = QJsonDocument::fromJson(json).object();

    // Indented, keys in ascending order: the canonical indented form.
    EXPECT_EQ(json, QJsonDocument(document).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(json.contains("\n    \"format\": \"halvorix.venue\",\n"));
    EXPECT_TRUE(json.contains("\n    \"version\": 1\n"));

    EXPECT_EQ(document.keys(), (QStringList{QStringLiteral("busLegs"), QStringLiteral("canvasLegs"),
                                            QStringLiteral("format"), QStringLiteral("name"),
                                            QStringLiteral("tables"), QStringLiteral("venue"),
                                            QStringLiteral("version")}));
    EXPECT_EQ(document.value(QStringLiteral("name")).toString(), QStringLiteral("Hall"));
    EXPECT_EQ(document.value(QStringLiteral("venue")).toObject(),
              (QJsonObject{{QStringLiteral("clock_device_id"), QStringLiteral("alsa:card1")},
                           {QStringLiteral("clock_mode"), QStringLiteral("device")},
                           {QStringLiteral("hardware_fingerprint"), QStringLiteral("fp-hall")}}));

    const QJsonObject tables = document.value(QStringLiteral("tables")).toObject();
    QStringList sortedTables = kDocumentTables;
    sortedTables.sort();
    EXPECT_EQ(tables.keys(), sortedTables);
    for (const QString &table : kDocumentTables) {
        ASSERT_TRUE(tables.value(table).isArray()) << table.toStdString();
        for (const QJsonValue &row : tables.value(table).toArray())
            EXPECT_FALSE(row.toObject().contains(QStringLiteral("venue_id"))) << table.toStdString();
    }

    // Rows in insertion order, values with their stored JSON types.
    const QJsonArray outputs = tables.value(QStringLiteral("output")).toArray();
    ASSERT_EQ(outputs.size(), 4);
    EXPECT_EQ(outputs.at(0).toObject(),
              (QJsonObject{{QStringLiteral("id"), kDisplay},
                           {QStringLiteral("label"), QStringLiteral("Label ") + kDisplay},
                           {QStringLiteral("kind"), 0},
                           {QStringLiteral("sync_group_id"), QStringLiteral("house")},
                           {QStringLiteral("latency_offset_ns"), 0},
                           {QStringLiteral("position"), 0}}));
    EXPECT_EQ(outputs.at(3).toObject().value(QStringLiteral("id")).toString(), kAudio);
    const QJsonObject display = tables.value(QStringLiteral("output_display")).toArray().at(0).toObject();
    EXPECT_TRUE(display.value(QStringLiteral("raster_h")).isNull());
    EXPECT_EQ(display.value(QStringLiteral("raster_w")).toVariant().typeId(), QMetaType::LongLong);
    const QJsonObject stream = tables.value(QStringLiteral("stream")).toArray().at(0).toObject();
    EXPECT_TRUE(stream.value(QStringLiteral("fallback_media_entry_id")).isString());
    EXPECT_EQ(tables.value(QStringLiteral("output_surface")).toArray().at(0).toObject().value(
                  QStringLiteral("cabinet_pitch_mm")),
              QJsonValue(2.5));

    // Legs name their owner by name, without venue or owner id.
    const QJsonArray canvasLegs = document.value(QStringLiteral("canvasLegs")).toArray();
    ASSERT_EQ(canvasLegs.size(), 2);
    EXPECT_EQ(canvasLegs.at(1).toObject(), (QJsonObject{{QStringLiteral("enabled"), 1},
                                                        {QStringLiteral("fit_mode"), 2},
                                                        {QStringLiteral("output_id"), kSurface},
                                                        {QStringLiteral("owner"), QStringLiteral("Main")},
                                                        {QStringLiteral("position"), 1}}));
    const QJsonArray busLegs = document.value(QStringLiteral("busLegs")).toArray();
    ASSERT_EQ(busLegs.size(), 1);
    EXPECT_EQ(busLegs.at(0).toObject().value(QStringLiteral("owner")).toString(), QStringLiteral("PA"));
    EXPECT_FALSE(busLegs.at(0).toObject().contains(QStringLiteral("bus_id")));
}

TEST_F(VenueDocumentTest, ExportNamesABlankNamedOwnerByItsId)
{
    addCanvas(QStringLiteral("canvas-blank"), QStringLiteral("   "), 5);
    addCanvasLeg(m_hall, QStringLiteral("canvas-blank"), kNdi, 0);

    const QJsonArray legs = exported(m_hall).value(QStringLiteral("canvasLegs")).toArray();
    ASSERT_EQ(legs.size(), 3);
    EXPECT_EQ(legs.at(2).toObject().value(QStringLiteral("owner")).toString(), QStringLiteral("canvas-blank"));
}

TEST_F(VenueDocumentTest, ExportOfAnEmptyVenueHasEveryTableAndUnknownVenuesGiveNothing)
{
    const QJsonObject tables = exported(m_active).value(QStringLiteral("tables")).toObject();
    for (const QString &table : kDocumentTables) {
        const int expected = table == QLatin1String("play_server") || table == QLatin1String("sync_group") ? 1 : 0;
        EXPECT_EQ(tables.value(table).toArray().size(), expected) << table.toStdString();
    }
    EXPECT_TRUE(repo().exportJson(QStringLiteral("no-such-venue")).isEmpty());
}

// --- round trip -------------------------------------------------------------

TEST_F(VenueDocumentTest, RoundTripMakesASecondVenueWithTheSameIdsAndNewPlayServers)
{
    MessageCapture capture;
    const QString imported = import(repo().exportJson(m_hall));

    ASSERT_TRUE(isNewId(imported)) << imported.toStdString();
    EXPECT_NE(imported, m_hall);
    EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join('\n').toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM venue WHERE id = ?"), {imported}).toString(), QStringLiteral("Hall"));
    // Legs found their canvas and bus again (by name), and the passphrase
    // flag of a stream this store knows survives.
    expectSameRows(m_hall, imported);
    EXPECT_EQ(value(QStringLiteral("SELECT has_passphrase FROM stream_srt WHERE venue_id = ?"), {imported}).toInt(), 1);
    EXPECT_EQ(repo().clock(imported), (VenueClock{QStringLiteral("device"), QStringLiteral("alsa:card1")}));
    EXPECT_EQ(value(QStringLiteral("SELECT hardware_fingerprint FROM venue WHERE id = ?"), {imported}).toString(),
              QStringLiteral("fp-hall"));
    EXPECT_TRUE(value(QStringLiteral("SELECT last_used_at FROM venue WHERE id = ?"), {imported}).isNull());
    EXPECT_EQ(activeVenueId(m_arena), m_active) << "an imported venue is not activated";
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

// --- refused documents ------------------------------------------------------

struct RefusedCase
{
    const char *name;
    QByteArray json;
};

class VenueDocumentRefusedTest : public VenueDocumentTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(VenueDocumentRefusedTest, WritesNothingAndWarnsOnce)
{
    const QStringList before = everything();

    EXPECT_TRUE(import(GetParam().json).isEmpty());

    EXPECT_EQ(everything(), before);
    EXPECT_EQ(m_warnings, QStringList{kUnreadable});
    EXPECT_TRUE(repo().importJson(GetParam().json, nullptr).isEmpty()) << "no warning list is fine too";
}

QByteArray versioned(const char *version)
{
    return QByteArrayLiteral(R"({"format": "halvorix.venue", "name": "X", )"
                             R"("tables": {"sync_group": [{"id": "house", "name": "House"}]}, "version": )")
           + version + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, VenueDocumentRefusedTest,
    ::testing::Values(RefusedCase{"version2", versioned("2")}, RefusedCase{"version2point5", versioned("2.5")},
                      RefusedCase{"versionHuge", versioned("1e300")},
                      RefusedCase{"notJson", QByteArrayLiteral("this is not a venue")},
                      RefusedCase{"truncated", versioned("1").left(40)}, RefusedCase{"empty", QByteArray()},
                      RefusedCase{"topLevelArray", "[" + versioned("1") + "]"},
                      RefusedCase{"formatInOtherCase",
                                  QByteArrayLiteral(R"({"format": "Halvorix.venue", "version": 1, "tables": {}})")},
                      RefusedCase{"noFormat", QByteArrayLiteral(R"({"version": 1, "tables": {}})")}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST_F(VenueDocumentTest, AcceptsVersionsUpToOneAndMissingOrTextVersions)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"1", versioned("1")},
        {"0", versioned("0")},
        {"1.5 reads as 1", versioned("1.5")},
        {"text reads as 0", versioned("\"7\"")},
        {"missing", QByteArrayLiteral(R"({"format": "halvorix.venue", "tables": {}})")},
    };
    for (const auto &[name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(import(json).isEmpty());
        EXPECT_TRUE(m_warnings.isEmpty());
    }
}

TEST_F(VenueDocumentTest, BlankOrMissingNameGivesImportedVenue)
{
    const std::pair<QJsonValue, const char *> cases[] = {
        {QJsonValue(QStringLiteral("  Stadium  ")), "Stadium"},
        {QJsonValue(QStringLiteral("   ")), "Imported venue"},
        {QJsonValue(), "Imported venue"},
        {QJsonValue(42), "Imported venue"},
        {QJsonValue(QStringLiteral("Hall")), "Hall"}, // names need not be unique
    };
    for (const auto &[name, expected] : cases) {
        QJsonObject document{{QStringLiteral("format"), QStringLiteral("halvorix.venue")},
                             {QStringLiteral("version"), 1},
                             {QStringLiteral("tables"), QJsonObject()}};
        if (!name.isNull())
            document.insert(QStringLiteral("name"), name);
        const QString id = import(bytes(document));
        ASSERT_FALSE(id.isEmpty()) << expected;
        EXPECT_EQ(value(QStringLiteral("SELECT name FROM venue WHERE id = ?"), {id}).toString(), QString::fromUtf8(expected));
    }
}

TEST_F(VenueDocumentTest, EmptyTablesGiveOnePlayServerNamedAfterThisComputer)
{
    const QString id = import(QByteArrayLiteral(R"({"format": "halvorix.venue", "version": 1, "tables": {}})"));

    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(venueLines(QStringLiteral("play_server"), id, {QStringLiteral("id")}),
              QStringList{QStringLiteral("name='%1'|last_seen_at=<null>").arg(QSysInfo::machineHostName())});
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM output WHERE venue_id = ?"), {id}).toInt(), 0);
}

TEST_F(VenueDocumentTest, AssignmentsOfADocumentWithoutPlayServersNameThisComputersServer)
{
    QJsonObject document = exported(m_hall);
    QJsonObject tables = document.value(QStringLiteral("tables")).toObject();
    tables.insert(QStringLiteral("play_server"), QJsonArray());
    document.insert(QStringLiteral("tables"), tables);

    const QString id = import(bytes(document));

    ASSERT_FALSE(id.isEmpty());
    const QStringList servers = playServers(id);
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT play_server_id FROM output_assignment WHERE venue_id = ?"), {id}),
              servers);
}

TEST_F(VenueDocumentTest, OutputWithoutItsSyncGroupRollsEverythingBack)
{
    QJsonObject document = exported(m_hall);
    editRow(document, QStringLiteral("output"), 1, [](QJsonObject &row) {
        row.insert(QStringLiteral("sync_group_id"), QStringLiteral("not-in-document"));
    });
    const QStringList before = everything();
    MessageCapture capture;

    EXPECT_TRUE(import(bytes(document)).isEmpty());

    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join('\n').toStdString();
    const QStringList warnings = capture.allWarnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.first().startsWith(kConfigCategory + QStringLiteral(": exec failed:")))
        << warnings.first().toStdString();
}

// --- hostile keys -----------------------------------------------------------

// Keys that are not exactly a column name, or that name a column never
// carried, must not reach a statement: the venue keeps its new id, the
// document's name, its own creation time and the default clock.
TEST_F(VenueDocumentTest, VenueKeysOnlyReachAStatementAsDeclaredColumns)
{
    const std::pair<const char *, QJsonValue> cases[] = {
        {"ID", QStringLiteral("evil-id")},
        {"Name", QStringLiteral("Evil")},
        {"Created_At", QStringLiteral("1999-01-01 00:00:00")},
        {"clock_mode = 1, name", QStringLiteral("Evil")},
        {"clock_mode = 'device', id", QStringLiteral("evil-id")},
        {"CLOCK_MODE", QStringLiteral("device")},
        {"id", QStringLiteral("evil-id")},
        {"name", QStringLiteral("Evil")},
        {"created_at", QStringLiteral("1999-01-01 00:00:00")},
        {"last_used_at", QStringLiteral("1999-01-01 00:00:00")},
        {"venue_id", QStringLiteral("evil-id")},
    };
    for (const auto &[key, hostile] : cases) {
        SCOPED_TRACE(key);
        const QJsonObject document{
            {QStringLiteral("format"), QStringLiteral("halvorix.venue")},
            {QStringLiteral("version"), 1},
            {QStringLiteral("name"), QStringLiteral("Doc name")},
            {QStringLiteral("venue"), QJsonObject{{QString::fromUtf8(key), hostile}}},
            {QStringLiteral("tables"), QJsonObject()}};
        MessageCapture capture;

        const QString id = import(bytes(document));

        ASSERT_TRUE(isNewId(id)) << id.toStdString();
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM venue WHERE id = 'evil-id'")).toInt(), 0);
        EXPECT_EQ(value(QStringLiteral("SELECT name FROM venue WHERE id = ?"), {id}).toString(), QStringLiteral("Doc name"));
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM venue WHERE name = 'Evil'")).toInt(), 0);
        EXPECT_GT(value(QStringLiteral("SELECT created_at FROM venue WHERE id = ?"), {id}).toString(),
                  QStringLiteral("2020"));
        EXPECT_TRUE(value(QStringLiteral("SELECT last_used_at FROM venue WHERE id = ?"), {id}).isNull());
        EXPECT_EQ(value(QStringLiteral("SELECT clock_mode || '|' || clock_device_id FROM venue WHERE id = ?"), {id})
                      .toString(),
                  QStringLiteral("auto|"));
        EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    }
}

TEST_F(VenueDocumentTest, RowKeysThatAreNotColumnsAreIgnored)
{
    const QStringList activeGroups = venueLines(QStringLiteral("sync_group"), m_active);
    const QJsonObject row{{QStringLiteral("id"), QStringLiteral("house")},
                          {QStringLiteral("name"), QStringLiteral("House")},
                          {QStringLiteral("VENUE_ID"), m_active},
                          {QStringLiteral("Position"), 7},
                          {QStringLiteral("name) VALUES('x', 'y'); --"), QStringLiteral("z")}};
    const QJsonObject document{
        {QStringLiteral("format"), QStringLiteral("halvorix.venue")},
        {QStringLiteral("version"), 1},
        {QStringLiteral("tables"), QJsonObject{{QStringLiteral("sync_group"), QJsonArray{row}}}}};
    MessageCapture capture;

    const QString id = import(bytes(document));

    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(venueLines(QStringLiteral("sync_group"), id), QStringList{QStringLiteral("id='house'|name='House'|position=0")});
    EXPECT_EQ(venueLines(QStringLiteral("sync_group"), m_active), activeGroups);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
}

// --- stream passphrase flags ------------------------------------------------

struct PassphraseCase
{
    const char *name;
    void (*edit)(QJsonObject &srt, QJsonObject &stream);
    int stored;     // has_passphrase of the imported row
    bool cleared;   // an issue was recorded
};

class VenuePassphraseImportTest : public VenueDocumentTest, public ::testing::WithParamInterface<PassphraseCase>
{
};

TEST_P(VenuePassphraseImportTest, FlagSurvivesOnlyForAStreamThisStoreKnows)
{
    const PassphraseCase &c = GetParam();
    QJsonObject document = exported(m_hall);
    QJsonObject stream;
    int streamIndex = 0;
    const QJsonArray streams = document.value(QStringLiteral("tables")).toObject().value(QStringLiteral("stream")).toArray();
    for (int i = 0; i < streams.size(); ++i) {
        if (streams.at(i).toObject().value(QStringLiteral("id")).toString() == kSrtStream)
            streamIndex = i;
    }
    editRow(document, QStringLiteral("stream_srt"), 0, [&](QJsonObject &srt) {
        stream = streams.at(streamIndex).toObject();
        c.edit(srt, stream);
    });
    editRow(document, QStringLiteral("stream"), streamIndex, [&](QJsonObject &row) { row = stream; });
    const QString streamId = stream.value(QStringLiteral("id")).toString();

    const QString id = import(bytes(document));

    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT has_passphrase FROM stream_srt WHERE venue_id = ?"), {id}).toInt(), c.stored);
    if (c.cleared) {
        EXPECT_EQ(m_warnings, QStringList{QStringLiteral("stream_srt %1 has_passphrase cleared").arg(streamId)});
    } else {
        EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join('\n').toStdString();
    }
    // The known stream's own row is untouched.
    EXPECT_EQ(value(QStringLiteral("SELECT has_passphrase FROM stream_srt WHERE venue_id = ?"), {m_hall}).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VenuePassphraseImportTest,
    ::testing::Values(
        PassphraseCase{"sameStreamHostAndPort", [](QJsonObject &, QJsonObject &) {}, 1, false},
        PassphraseCase{"portAsText",
                       [](QJsonObject &srt, QJsonObject &) { srt.insert(QStringLiteral("port"), QStringLiteral("9000")); },
                       1, false},
        PassphraseCase{"otherHost",
                       [](QJsonObject &srt, QJsonObject &) {
                           srt.insert(QStringLiteral("host"), QStringLiteral("203.0.113.9"));
                       },
                       0, true},
        PassphraseCase{"otherPort",
                       [](QJsonObject &srt, QJsonObject &) { srt.insert(QStringLiteral("port"), 9001); }, 0, true},
        PassphraseCase{"otherStreamId",
                       [](QJsonObject &srt, QJsonObject &stream) {
                           srt.insert(QStringLiteral("stream_id"), QStringLiteral("stream-elsewhere"));
                           stream.insert(QStringLiteral("id"), QStringLiteral("stream-elsewhere"));
                       },
                       0, true},
        PassphraseCase{"flagAsTrue",
                       [](QJsonObject &srt, QJsonObject &) {
                           srt.insert(QStringLiteral("host"), QStringLiteral("203.0.113.9"));
                           srt.insert(QStringLiteral("has_passphrase"), true);
                       },
                       0, true},
        PassphraseCase{"flagAsText",
                       [](QJsonObject &srt, QJsonObject &) {
                           srt.insert(QStringLiteral("host"), QStringLiteral("203.0.113.9"));
                           srt.insert(QStringLiteral("has_passphrase"), QStringLiteral("yes"));
                       },
                       0, true},
        PassphraseCase{"flagOff",
                       [](QJsonObject &srt, QJsonObject &) {
                           srt.insert(QStringLiteral("host"), QStringLiteral("203.0.113.9"));
                           srt.insert(QStringLiteral("has_passphrase"), 0);
                       },
                       0, false},
        PassphraseCase{"flagMissing",
                       [](QJsonObject &srt, QJsonObject &) {
                           srt.insert(QStringLiteral("host"), QStringLiteral("203.0.113.9"));
                           srt.remove(QStringLiteral("has_passphrase"));
                       },
                       0, false},
        PassphraseCase{"flagUnderAnotherCase",
                       [](QJsonObject &srt, QJsonObject &) {
                           srt.insert(QStringLiteral("host"), QStringLiteral("203.0.113.9"));
                           srt.remove(QStringLiteral("has_passphrase"));
                           srt.insert(QStringLiteral("HAS_PASSPHRASE"), 1);
                       },
                       0, false}),
    [](const ::testing::TestParamInfo<PassphraseCase> &info) { return std::string(info.param.name); });

TEST_F(VenueDocumentTest, PassphraseFlagIsClearedWhenTheKnownStreamIsOnlyInTheDocument)
{
    // Exported here, then the source venue is gone: this store no longer
    // knows the stream's host, as another console would not.
    const QByteArray json = repo().exportJson(m_hall);
    ASSERT_TRUE(repo().remove(m_hall));

    const QString id = import(json);

    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT has_passphrase FROM stream_srt WHERE venue_id = ?"), {id}).toInt(), 0);
    EXPECT_EQ(m_warnings, QStringList{QStringLiteral("stream_srt %1 has_passphrase cleared").arg(kSrtStream)});
}

// --- legs -------------------------------------------------------------------

TEST_F(VenueDocumentTest, LegsFindTheirOwnerByNameThenIdAndDropWhatCannotBeAttached)
{
    addCanvas(QStringLiteral("canvas-twin-b"), QStringLiteral("Twin"), 2);
    addCanvas(QStringLiteral("canvas-twin-a"), QStringLiteral("Twin"), 1);
    addCanvas(QStringLiteral("canvas-blank"), QLatin1String(""), 3);
    addCanvas(QStringLiteral("Stage"), QStringLiteral("Other"), 4);
    addCanvas(QStringLiteral("canvas-stage"), QStringLiteral("Stage"), 5);

    const auto leg = [](const QString &owner, const QString &output, int position) {
        return QJsonObject{{QStringLiteral("owner"), owner},
                           {QStringLiteral("output_id"), output},
                           {QStringLiteral("position"), position},
                           {QStringLiteral("enabled"), 1},
                           {QStringLiteral("fit_mode"), 0}};
    };
    QJsonObject hostileLeg = leg(QStringLiteral("Twin"), kDisplay, 0);
    hostileLeg.insert(QStringLiteral("venue_id"), m_active);
    hostileLeg.insert(QStringLiteral("canvas_id"), kCanvas);

    QJsonObject document = exported(m_hall);
    document.insert(QStringLiteral("canvasLegs"),
                    QJsonArray{hostileLeg,                                       // lower position of two "Twin"
                               leg(QStringLiteral("canvas-blank"), kSurface, 0), // no such name: by id
                               leg(QStringLiteral("Stage"), kDisplay, 0),        // a name wins over an id
                               leg(QStringLiteral("Nobody"), kDisplay, 0),
                               leg(QStringLiteral("Main"), QStringLiteral("out-missing"), 0),
                               leg(QStringLiteral("Twin"), kSurface, 0)}); // same position again
    document.insert(QStringLiteral("busLegs"),
                    QJsonArray{leg(QStringLiteral("PA"), kAudio, 0), leg(QStringLiteral("Ghost"), kAudio, 1)});

    const QString id = import(bytes(document));

    ASSERT_FALSE(id.isEmpty()) << "leg problems never end the import";
    EXPECT_EQ(column(QStringLiteral("SELECT canvas_id || '>' || output_id FROM canvas_leg WHERE venue_id = ? "
                                    "ORDER BY rowid"),
                     {id}),
              (QStringList{QStringLiteral("canvas-twin-a>") + kDisplay, QStringLiteral("canvas-blank>") + kSurface,
                           QStringLiteral("canvas-stage>") + kDisplay}));
    EXPECT_EQ(column(QStringLiteral("SELECT bus_id || '>' || output_id FROM bus_leg WHERE venue_id = ?"), {id}),
              QStringList{kBus + QStringLiteral(">") + kAudio});
    EXPECT_EQ(m_warnings, (QStringList{QStringLiteral("canvas_leg Nobody canvas dropped"),
                                       QStringLiteral("canvas_leg Main output out-missing dropped"),
                                       QStringLiteral("canvas_leg Twin legs[5] dropped"),
                                       QStringLiteral("bus_leg Ghost bus dropped")}));
    EXPECT_EQ(venueLines(QStringLiteral("canvas_leg"), m_active), QStringList()) << "nothing lands in another venue";
}

} // namespace
