#include "modules/hotbuttons/config/HotButtonRepository.h"

#include "modules/core/persistence/RefPolicy.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/SqlSavepoint.h"
#include "modules/core/persistence/TargetRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kIssueKind = QStringLiteral("slot_data");

// Text for a NOT NULL column: a missing or non-text value is the empty
// text, never NULL.
QString textOf(const QJsonValue &value, const QString &fallback = QString())
{
    const QString text = value.toString(fallback);
    return text.isNull() ? QStringLiteral("") : text;
}

QString issueId(int slot)
{
    return QStringLiteral("slot_%1").arg(slot);
}

// The stored kind: only the exact lower-case words of audio and stream
// sources count; everything else plays as video.
QString storedKind(const QString &kind)
{
    if (kind == QLatin1String("audio") || kind == QLatin1String("stream"))
        return kind;
    return QStringLiteral("video");
}

// One statement prepared once and run again for each owner it is bound to.
QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    return query;
}

bool runFor(QSqlQuery &query, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.exec();
}

} // namespace

QList<QJsonObject> HotButtonRepository::loadButtons() const
{
    QList<QJsonObject> buttons;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT slot_id, label, color, font_size, font_color, fade_out, fade_others, "
                                   "let_fade, type, level_offset_db, stop_on_takeover FROM hot_button "
                                   "ORDER BY slot_id")))
        return buttons;

    QSqlQuery buses =
        prepared(m_db, QStringLiteral("SELECT bus_id FROM hot_button_bus WHERE slot_id = ? ORDER BY position"));
    QSqlQuery sources = prepared(m_db, QStringLiteral("SELECT id, kind, media_entry_id, cue_set_id, whole_clip_loop, "
                                                      "tempo_percent, fit_mode, image_mode, image_duration_ms, "
                                                      "audio_selected, stream_id FROM hot_button_source "
                                                      "WHERE slot_id = ? ORDER BY position"));
    QSqlQuery targets = prepared(m_db, QStringLiteral("SELECT canvas_id, section_role FROM hot_button_source_target "
                                                      "WHERE slot_id = ? AND source_id = ? ORDER BY position"));
    QSqlQuery directives = prepared(m_db, QStringLiteral("SELECT overlay_id, action, group_id FROM "
                                                         "hot_button_overlay_directive WHERE slot_id = ? "
                                                         "ORDER BY position"));
    QSqlQuery triggers = prepared(m_db, QStringLiteral("SELECT id, fire_at, action_id, params_json FROM "
                                                       "hot_button_trigger WHERE slot_id = ? ORDER BY position"));

    while (query.next()) {
        const int slot = query.value(0).toInt();

        QJsonArray busIds;
        if (runFor(buses, {slot})) {
            while (buses.next())
                busIds.append(buses.value(0).toString());
        }

        QJsonArray sourceList;
        QString audioSourceId;
        if (runFor(sources, {slot})) {
            while (sources.next()) {
                const QString id = sources.value(0).toString();
                const QString kind = storedKind(sources.value(1).toString());
                QJsonObject source{
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("mediaEntryId"), sources.value(2).toString()},
                    {QStringLiteral("cueSetId"), sources.value(3).toString()},
                };
                if (sources.value(4).toInt() != 0)
                    source.insert(QStringLiteral("wholeClipLoop"), true);
                if (kind == QLatin1String("stream"))
                    source.insert(QStringLiteral("streamId"), sources.value(10).toString());
                if (kind == QLatin1String("audio")) {
                    source.insert(QStringLiteral("tempoPercent"), sources.value(5).toInt());
                } else {
                    QJsonArray keys;
                    QJsonArray canvasIds;
                    if (runFor(targets, {slot, id})) {
                        while (targets.next()) {
                            const QString canvasId = targets.value(0).toString();
                            const QVariant role = targets.value(1);
                            keys.append(targetKeyFromRow(canvasId, role, m_roles));
                            if (role.isNull())
                                canvasIds.append(canvasId);
                        }
                    }
                    source.insert(QStringLiteral("targets"), keys);
                    source.insert(QStringLiteral("canvasIds"), canvasIds);
                    source.insert(QStringLiteral("fit"), sources.value(6).toInt());
                    source.insert(QStringLiteral("imageMode"), sources.value(7).toInt());
                    if (!sources.value(8).isNull())
                        source.insert(QStringLiteral("imageDurationMs"), sources.value(8).toInt());
                }
                if (sources.value(9).toInt() == 1)
                    audioSourceId = id;
                sourceList.append(source);
            }
        }

        QJsonArray directiveList;
        if (runFor(directives, {slot})) {
            while (directives.next()) {
                const QVariant groupId = directives.value(2);
                QJsonObject directive{{QStringLiteral("action"), directives.value(1).toInt()}};
                if (groupId.isNull())
                    directive.insert(QStringLiteral("overlayId"), directives.value(0).toString());
                else
                    directive.insert(QStringLiteral("groupId"), groupId.toString());
                directiveList.append(directive);
            }
        }

        QJsonArray triggerList;
        if (runFor(triggers, {slot})) {
            while (triggers.next()) {
                const QJsonDocument params = QJsonDocument::fromJson(triggers.value(3).toString().toUtf8());
                triggerList.append(QJsonObject{
                    {QStringLiteral("id"), triggers.value(0).toString()},
                    {QStringLiteral("fireAt"), triggers.value(1).toInt()},
                    {QStringLiteral("actionId"), triggers.value(2).toString()},
                    {QStringLiteral("params"), params.isObject() ? params.object() : QJsonObject()},
                });
            }
        }

        QJsonObject button{
            {QStringLiteral("slotId"), slot},
            {QStringLiteral("desc"), query.value(1).toString()},
            {QStringLiteral("color"), query.value(2).toString()},
            {QStringLiteral("fontSize"), query.value(3).toInt()},
            {QStringLiteral("fontColor"), query.value(4).toString()},
            {QStringLiteral("fadeOut"), query.value(5).toInt() != 0},
            {QStringLiteral("fadeOthers"), query.value(6).toInt() != 0},
            {QStringLiteral("letFade"), query.value(7).toInt() != 0},
            {QStringLiteral("type"), query.value(8).toInt()},
            {QStringLiteral("levelOffsetDb"), query.value(9).toDouble()},
            {QStringLiteral("stopOnTakeover"), query.value(10).toInt() != 0},
            {QStringLiteral("mixerIds"), busIds},
            {QStringLiteral("sources"), sourceList},
            {QStringLiteral("audioSourceId"), audioSourceId},
            {QStringLiteral("overlayDirectives"), directiveList},
        };
        if (!triggerList.isEmpty())
            button.insert(QStringLiteral("triggers"), triggerList);
        buttons.append(button);
    }
    return buttons;
}

bool HotButtonRepository::saveButton(const QJsonObject &button)
{
    const int slot = button.value(QLatin1String("slotId")).toInt(0);
    RefPolicy policy(m_db, m_issues);
    SqlSavepoint savepoint(m_db);
    if (!savepoint.opened())
        return false;

    const auto text = [&button](const char *key, const QString &fallback = QString()) {
        return textOf(button.value(QLatin1String(key)), fallback);
    };
    const auto flag = [&button](const char *key, bool fallback) {
        return int(button.value(QLatin1String(key)).toBool(fallback));
    };
    const bool upserted = execBound(
        m_db,
        QStringLiteral("INSERT INTO hot_button(slot_id, label, color, font_size, font_color, fade_out, fade_others, "
                       "let_fade, type, level_offset_db, stop_on_takeover) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT(slot_id) DO UPDATE SET label = excluded.label, color = excluded.color, "
                       "font_size = excluded.font_size, font_color = excluded.font_color, "
                       "fade_out = excluded.fade_out, fade_others = excluded.fade_others, "
                       "let_fade = excluded.let_fade, type = excluded.type, "
                       "level_offset_db = excluded.level_offset_db, stop_on_takeover = excluded.stop_on_takeover"),
        {slot, text("desc"), text("color", QStringLiteral("#063e67")),
         button.value(QLatin1String("fontSize")).toInt(12), text("fontColor", QStringLiteral("#ffffff")),
         flag("fadeOut", true), flag("fadeOthers", false), flag("letFade", false),
         button.value(QLatin1String("type")).toInt(0), button.value(QLatin1String("levelOffsetDb")).toDouble(0.0),
         flag("stopOnTakeover", false)});
    if (!upserted)
        return false;

    // The source targets go with their sources.
    for (const char *table : {"hot_button_bus", "hot_button_source", "hot_button_overlay_directive",
                              "hot_button_trigger"}) {
        if (!execBound(m_db, QStringLiteral("DELETE FROM %1 WHERE slot_id = ?").arg(QLatin1String(table)), {slot}))
            return false;
    }

    if (!insertBuses(slot, button, policy) || !insertSources(slot, button, policy)
        || !insertDirectives(slot, button, policy) || !insertTriggers(slot, button))
        return false;
    return savepoint.commit();
}

bool HotButtonRepository::insertBuses(int slot, const QJsonObject &button, RefPolicy &policy)
{
    const QJsonArray busIds = button.value(QLatin1String("mixerIds")).toArray();
    int kept = 0;
    for (int i = 0; i < busIds.size(); ++i) {
        const QString busId = busIds.at(i).toString();
        if (!policy.keepOrDrop(QStringLiteral("bus"), QStringLiteral("id"), busId, kIssueKind, issueId(slot),
                               QStringLiteral("mixerIds[%1]").arg(i)))
            continue;
        // A bus named twice keeps its first place; the repeat still uses up
        // a position.
        if (!execBound(m_db, QStringLiteral("INSERT OR IGNORE INTO hot_button_bus(slot_id, bus_id, position) "
                                            "VALUES(?, ?, ?)"),
                       {slot, busId, kept++}))
            return false;
    }
    return true;
}

bool HotButtonRepository::insertSources(int slot, const QJsonObject &button, RefPolicy &policy)
{
    const QString audioSourceId = button.value(QLatin1String("audioSourceId")).toString();
    const QJsonArray sources = button.value(QLatin1String("sources")).toArray();
    bool designatedFound = false;
    for (int i = 0; i < sources.size(); ++i) {
        const QJsonObject source = sources.at(i).toObject();
        const QString field = QStringLiteral("sources[%1]").arg(i);
        const QString id = textOf(source.value(QLatin1String("id")));
        const QString kind = storedKind(source.value(QLatin1String("kind")).toString());
        const bool audio = kind == QLatin1String("audio");
        const bool designated = !audioSourceId.isEmpty() && audioSourceId == id;
        designatedFound = designatedFound || designated;

        const QVariant mediaEntryId =
            policy.keepOrNull(QStringLiteral("media_entries"), QStringLiteral("id"),
                              source.value(QLatin1String("mediaEntryId")).toString(), kIssueKind, issueId(slot),
                              field + QStringLiteral(".mediaEntryId"));
        const QVariant cueSetId = policy.keepOrNull(
            QStringLiteral("cue_sets"), QStringLiteral("id"), source.value(QLatin1String("cueSetId")).toString(),
            kIssueKind, issueId(slot), field + QStringLiteral(".cueSetId"));
        const QVariant none;
        const bool inserted = execBound(
            m_db,
            QStringLiteral("INSERT INTO hot_button_source(slot_id, id, position, kind, media_entry_id, cue_set_id, "
                           "whole_clip_loop, tempo_percent, fit_mode, image_mode, image_duration_ms, audio_selected, "
                           "stream_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {slot, id, i, kind, mediaEntryId, cueSetId,
             int(source.value(QLatin1String("wholeClipLoop")).toBool(false)),
             audio ? jsonOrNull(source, QStringLiteral("tempoPercent")) : none,
             audio ? none : jsonOrNull(source, QStringLiteral("fit")),
             audio ? none : jsonOrNull(source, QStringLiteral("imageMode")),
             audio ? none : jsonOrNull(source, QStringLiteral("imageDurationMs")), int(designated),
             textOf(source.value(QLatin1String("streamId")))});
        if (!inserted || !insertTargets(slot, i, source, policy))
            return false;
    }
    if (!audioSourceId.isEmpty() && !designatedFound)
        policy.record(kIssueKind, issueId(slot), QStringLiteral("audioSourceId"), QStringLiteral("cleared"));
    return true;
}

bool HotButtonRepository::insertTargets(int slot, int sourceIndex, const QJsonObject &source, RefPolicy &policy)
{
    const QString sourceId = textOf(source.value(QLatin1String("id")));
    const QJsonArray keys = source.value(QLatin1String("targets")).toArray();
    int kept = 0;
    for (int j = 0; j < keys.size(); ++j) {
        const QString field = QStringLiteral("sources[%1].targets[%2]").arg(sourceIndex).arg(j);
        const std::optional<TargetRow> row = targetRowFromKey(keys.at(j).toString(), m_roles);
        if (!row) {
            policy.record(kIssueKind, issueId(slot), field, QStringLiteral("dropped"));
            continue;
        }
        if (!policy.keepOrDrop(QStringLiteral("canvas"), QStringLiteral("id"), row->canvasId, kIssueKind,
                               issueId(slot), field))
            continue;
        if (row->unbound && m_issues)
            policy.record(kIssueKind, issueId(slot), field, QStringLiteral("unbound"));
        if (!execBound(m_db, QStringLiteral("INSERT INTO hot_button_source_target(slot_id, source_id, position, "
                                            "canvas_id, section_role) VALUES(?, ?, ?, ?, ?)"),
                       {slot, sourceId, kept++, row->canvasId, row->sectionRole}))
            return false;
    }
    return true;
}

bool HotButtonRepository::insertDirectives(int slot, const QJsonObject &button, RefPolicy &policy)
{
    const QJsonArray directives = button.value(QLatin1String("overlayDirectives")).toArray();
    int kept = 0;
    for (int i = 0; i < directives.size(); ++i) {
        const QJsonObject directive = directives.at(i).toObject();
        const QString field = QStringLiteral("overlayDirectives[%1]").arg(i);
        const QString groupId = directive.value(QLatin1String("groupId")).toString();
        const QString overlayId = directive.value(QLatin1String("overlayId")).toString();
        // A group id wins over an overlay id: the table holds exactly one.
        const bool hideGroup = !groupId.isEmpty();
        const bool keep = hideGroup ? policy.keepOrDrop(QStringLiteral("overlay_hide_group"), QStringLiteral("id"),
                                                        groupId, kIssueKind, issueId(slot), field)
                                    : policy.keepOrDrop(QStringLiteral("overlay"), QStringLiteral("id"), overlayId,
                                                        kIssueKind, issueId(slot), field);
        if (!keep)
            continue;
        if (!execBound(m_db, QStringLiteral("INSERT INTO hot_button_overlay_directive(slot_id, position, overlay_id, "
                                            "group_id, action) VALUES(?, ?, ?, ?, ?)"),
                       {slot, kept++, hideGroup ? QVariant() : QVariant(overlayId),
                        hideGroup ? QVariant(groupId) : QVariant(),
                        directive.value(QLatin1String("action")).toInt(0)}))
            return false;
    }
    return true;
}

bool HotButtonRepository::insertTriggers(int slot, const QJsonObject &button)
{
    const QJsonArray triggers = button.value(QLatin1String("triggers")).toArray();
    for (int i = 0; i < triggers.size(); ++i) {
        const QJsonObject trigger = triggers.at(i).toObject();
        const QByteArray params =
            QJsonDocument(trigger.value(QLatin1String("params")).toObject()).toJson(QJsonDocument::Compact);
        if (!execBound(m_db, QStringLiteral("INSERT INTO hot_button_trigger(slot_id, position, id, fire_at, "
                                            "action_id, params_json) VALUES(?, ?, ?, ?, ?, ?)"),
                       {slot, i, textOf(trigger.value(QLatin1String("id"))),
                        trigger.value(QLatin1String("fireAt")).toInt(0),
                        textOf(trigger.value(QLatin1String("actionId"))), QString::fromUtf8(params)}))
            return false;
    }
    return true;
}
