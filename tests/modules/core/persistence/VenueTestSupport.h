#pragma once

#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/VenueClock.h"

#include "PersistenceTestSupport.h"
#include "SettingsTestSupport.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

// Readable failure messages for the values these tests compare.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const VenueClock &clock, std::ostream *os)
{
    *os << '{' << clock.mode.toStdString() << ", " << clock.deviceId.toStdString() << '}';
}

namespace venue_test {

// Ids of the furnished venue's rows, shared by the tests that compare a venue
// with its copy or its imported document.
inline const QString kDisplay = QStringLiteral("out-display");
inline const QString kSurface = QStringLiteral("out-surface");
inline const QString kNdi = QStringLiteral("out-ndi");
inline const QString kAudio = QStringLiteral("out-audio");
inline const QString kSection = QStringLiteral("sec-left");
inline const QString kSrtStream = QStringLiteral("stream-srt");
inline const QString kNdiStream = QStringLiteral("stream-ndi");
inline const QString kCanvas = QStringLiteral("canvas-main");
inline const QString kBus = QStringLiteral("bus-pa");
inline const QString kSrtHost = QStringLiteral("10.0.0.5");
inline const int kSrtPort = 9000;

// Both real stores with the first venue seeded and active, plus helpers that
// write venue rows directly.
class VenueFixture : public settings_test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_TRUE(seedTopology(m_arena));
        m_active = activeVenueId(m_arena);
        ASSERT_FALSE(m_active.isEmpty());
    }

    void run(const QString &sql, const QList<QVariant> &values = {})
    {
        EXPECT_TRUE(execBound(m_arena, sql, values)) << sql.toStdString();
    }

    QVariant value(const QString &sql, const QList<QVariant> &values = {}) const
    {
        QSqlQuery query(m_arena);
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }

    // A new venue with its play server and house group, not active.
    QString addVenue(const QString &name)
    {
        const QString id = seedVenue(m_arena, name);
        EXPECT_FALSE(id.isEmpty());
        return id;
    }

    QStringList playServers(const QString &venueId) const
    {
        return column(QStringLiteral("SELECT id FROM play_server WHERE venue_id = ? ORDER BY rowid"), {venueId});
    }

    QStringList column(const QString &sql, const QList<QVariant> &values) const
    {
        QSqlQuery query(m_arena);
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        QStringList result;
        EXPECT_TRUE(query.exec()) << sql.toStdString();
        while (query.next())
            result << query.value(0).toString();
        return result;
    }

    void addOutput(const QString &venueId, const QString &id, int kind,
                   const QString &syncGroup = QStringLiteral("house"))
    {
        run(QStringLiteral("INSERT INTO output(venue_id, id, label, kind, sync_group_id, position) "
                           "VALUES(?, ?, ?, ?, ?, 0)"),
            {venueId, id, QStringLiteral("Label ") + id, kind, syncGroup});
    }

    void addAssignment(const QString &venueId, const QString &outputId, const QString &playServerId,
                       const QString &address)
    {
        run(QStringLiteral("INSERT INTO output_assignment(venue_id, output_id, play_server_id, address) "
                           "VALUES(?, ?, ?, ?)"),
            {venueId, outputId, playServerId, address});
    }

    void addStream(const QString &venueId, const QString &id, const QString &kind)
    {
        run(QStringLiteral("INSERT INTO stream(venue_id, id, label, kind) VALUES(?, ?, ?, ?)"),
            {venueId, id, QStringLiteral("Stream ") + id, kind});
    }

    void addSrt(const QString &venueId, const QString &streamId, const QString &host, int port, int hasPassphrase)
    {
        addStream(venueId, streamId, QStringLiteral("srt"));
        run(QStringLiteral("INSERT INTO stream_srt(venue_id, stream_id, host, port, has_passphrase) "
                           "VALUES(?, ?, ?, ?, ?)"),
            {venueId, streamId, host, port, hasPassphrase});
    }

    void addCanvas(const QString &id, const QString &name, int position)
    {
        run(QStringLiteral("INSERT INTO canvas(id, name, position) VALUES(?, ?, ?)"), {id, name, position});
    }

    void addBus(const QString &id, const QString &name, int position)
    {
        run(QStringLiteral("INSERT INTO bus(id, name, position) VALUES(?, ?, ?)"), {id, name, position});
    }

    void addCanvasLeg(const QString &venueId, const QString &canvasId, const QString &outputId, int position)
    {
        run(QStringLiteral("INSERT INTO canvas_leg(venue_id, canvas_id, output_id, position, fit_mode) "
                           "VALUES(?, ?, ?, ?, 2)"),
            {venueId, canvasId, outputId, position});
    }

    // A venue with a row in every venue-scoped table: a second sync group,
    // one output of each kind with its detail row, assignments, a surface
    // section, an SRT stream with a passphrase and an NDI stream, canvas and
    // bus legs, a clock choice and a fingerprint.
    void furnish(const QString &venueId)
    {
        const QString server = playServers(venueId).value(0);
        run(QStringLiteral("INSERT INTO sync_group(venue_id, id, name, position) VALUES(?, 'stage', 'Stage', 1)"),
            {venueId});
        addOutput(venueId, kDisplay, 0);
        addOutput(venueId, kSurface, 1, QStringLiteral("stage"));
        addOutput(venueId, kNdi, 2);
        addOutput(venueId, kAudio, 3);
        addAssignment(venueId, kDisplay, server, QStringLiteral("qt:HDMI-1"));
        addAssignment(venueId, kAudio, server, QStringLiteral("alsa:hw0#1"));
        run(QStringLiteral("INSERT INTO output_display(venue_id, output_id, raster_w, raster_h) VALUES(?, ?, 1920, NULL)"),
            {venueId, kDisplay});
        run(QStringLiteral("INSERT INTO output_surface(venue_id, output_id, cabinet_pitch_mm) VALUES(?, ?, 2.5)"),
            {venueId, kSurface});
        run(QStringLiteral("INSERT INTO output_ndi(venue_id, output_id) VALUES(?, ?)"), {venueId, kNdi});
        run(QStringLiteral("INSERT INTO output_audio(venue_id, output_id, backend) VALUES(?, ?, 2)"), {venueId, kAudio});
        run(QStringLiteral("INSERT INTO surface_section(venue_id, id, output_id, position, role) "
                           "VALUES(?, ?, ?, 0, 'Left')"),
            {venueId, kSection, kSurface});
        addSrt(venueId, kSrtStream, kSrtHost, kSrtPort, 1);
        addStream(venueId, kNdiStream, QStringLiteral("ndi"));
        run(QStringLiteral("INSERT INTO stream_ndi(venue_id, stream_id, source_name) VALUES(?, ?, 'CAM (1)')"),
            {venueId, kNdiStream});
        if (value(QStringLiteral("SELECT count(*) FROM canvas WHERE id = ?"), {kCanvas}).toInt() == 0) {
            addCanvas(kCanvas, QStringLiteral("Main"), 0);
            addBus(kBus, QStringLiteral("PA"), 0);
        }
        addCanvasLeg(venueId, kCanvas, kDisplay, 0);
        addCanvasLeg(venueId, kCanvas, kSurface, 1);
        run(QStringLiteral("INSERT INTO bus_leg(venue_id, bus_id, output_id, position) VALUES(?, ?, ?, 0)"),
            {venueId, kBus, kAudio});
        run(QStringLiteral("UPDATE venue SET clock_mode = 'device', clock_device_id = 'alsa:card1', "
                           "hardware_fingerprint = 'fp-hall', last_used_at = '2025-03-01 18:30:00' WHERE id = ?"),
            {venueId});
    }

    // The venue's rows of a table, one line each in insertion order, without
    // venue_id and the named columns. Types show: '' and NULL differ, and
    // so do 1 and '1'.
    QStringList venueLines(const QString &table, const QString &venueId, const QStringList &skip = {}) const
    {
        QSqlQuery query(m_arena);
        query.prepare(QStringLiteral("SELECT * FROM %1 WHERE venue_id = ? ORDER BY rowid").arg(table));
        query.addBindValue(venueId);
        EXPECT_TRUE(query.exec()) << table.toStdString();
        QStringList lines;
        while (query.next()) {
            QStringList cells;
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i) {
                const QString name = record.fieldName(i);
                if (name == QLatin1String("venue_id") || skip.contains(name))
                    continue;
                cells << name + QLatin1Char('=') + shown(query, i);
            }
            lines << cells.join(QLatin1Char('|'));
        }
        return lines;
    }

    // The stored type and value of the venue's column, e.g. "text:", "null".
    QString typed(const QString &table, const QString &column, const QString &venueId) const
    {
        return value(QStringLiteral("SELECT typeof(%1) || ':' || coalesce(%1, '') FROM %2 WHERE venue_id = ?")
                         .arg(column, table),
                     {venueId})
            .toString();
    }

    // The copy has every row of the source: play servers with new ids and
    // assignments naming them, everything else unchanged, ids included.
    void expectSameRows(const QString &source, const QString &copy)
    {
        const QStringList copyServers = playServers(copy);
        EXPECT_EQ(copyServers.size(), playServers(source).size());
        for (const QString &server : copyServers)
            EXPECT_FALSE(playServers(source).contains(server)) << "play-server ids are renewed";
        EXPECT_EQ(venueLines(QStringLiteral("play_server"), copy, {QStringLiteral("id")}),
                  venueLines(QStringLiteral("play_server"), source, {QStringLiteral("id")}));
        for (const QString &server :
             column(QStringLiteral("SELECT play_server_id FROM output_assignment WHERE venue_id = ?"), {copy}))
            EXPECT_TRUE(copyServers.contains(server)) << server.toStdString();
        EXPECT_EQ(venueLines(QStringLiteral("output_assignment"), copy, {QStringLiteral("play_server_id")}),
                  venueLines(QStringLiteral("output_assignment"), source, {QStringLiteral("play_server_id")}));
        for (const QString &table : m_scopedTables) {
            if (table == QLatin1String("play_server") || table == QLatin1String("output_assignment"))
                continue;
            EXPECT_FALSE(venueLines(table, source).isEmpty()) << table.toStdString() << " is furnished";
            EXPECT_EQ(venueLines(table, copy), venueLines(table, source)) << table.toStdString();
        }
    }

    // Every row the venue tables hold, to see that a refused call wrote
    // nothing.
    QStringList everything() const
    {
        QStringList all = rows(m_arena, QStringLiteral("venue"));
        all << rows(m_arena, QStringLiteral("arena_settings"));
        for (const QString &table : m_scopedTables)
            all << table << rows(m_arena, table);
        return all;
    }

    QString m_active;
    const QStringList m_scopedTables = {
        QStringLiteral("play_server"),   QStringLiteral("sync_group"),        QStringLiteral("output"),
        QStringLiteral("output_assignment"), QStringLiteral("output_display"), QStringLiteral("output_surface"),
        QStringLiteral("output_ndi"),    QStringLiteral("output_audio"),      QStringLiteral("surface_section"),
        QStringLiteral("stream"),        QStringLiteral("stream_ndi"),        QStringLiteral("stream_srt"),
        QStringLiteral("canvas_leg"),    QStringLiteral("bus_leg")};

private:
    static QString shown(const QSqlQuery &query, int i)
    {
        if (query.isNull(i))
            return QStringLiteral("<null>");
        const QVariant v = query.value(i);
        if (v.typeId() == QMetaType::QString)
            return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
        return v.toString();
    }
};

} // namespace venue_test
