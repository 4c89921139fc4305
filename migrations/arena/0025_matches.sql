-- A match owns its sport, stat defs, teams, live fields, clocks and overlays;
-- one is active.
-- The single implicit show becomes the first match, named after its first
-- two teams when both have a name, and is made active. The show's sport row
-- becomes that match's sport row.
-- Stat defs, teams, live fields, clocks and overlays are rebuilt with the
-- owning match. Foreign keys stay enforced while this runs, so dropping the
-- old tables would take their children with them: the children are copied
-- into keep_ tables and emptied first, and put back once the rebuilt parents
-- are in place. This covers the hot-button and cue overlay directives too.

CREATE TABLE match (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    last_active_at TEXT NOT NULL DEFAULT ''
);

INSERT INTO match (id, name, position, last_active_at)
SELECT lower(hex(randomblob(16))),
       CASE WHEN first_name <> '' AND second_name <> '' THEN first_name || ' – ' || second_name ELSE 'Match 1' END,
       0,
       ''
FROM (SELECT COALESCE((SELECT name FROM team ORDER BY position, rowid LIMIT 1), '') AS first_name,
             COALESCE((SELECT name FROM team ORDER BY position, rowid LIMIT 1 OFFSET 1), '') AS second_name);

CREATE TABLE active_match (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    match_id TEXT NOT NULL REFERENCES match(id)
);

INSERT INTO active_match (id, match_id) SELECT 1, id FROM match;

CREATE TABLE match_sport (
    match_id TEXT PRIMARY KEY REFERENCES match(id) ON DELETE CASCADE,
    sport TEXT NOT NULL DEFAULT 'none',
    penalty_clock_key TEXT NOT NULL DEFAULT 'game_clock',
    period INTEGER NOT NULL DEFAULT 1
);

INSERT INTO match_sport (match_id, sport, penalty_clock_key, period)
SELECT id,
       COALESCE((SELECT sport FROM show_sport ORDER BY id LIMIT 1), 'none'),
       COALESCE((SELECT penalty_clock_key FROM show_sport ORDER BY id LIMIT 1), 'game_clock'),
       COALESCE((SELECT period FROM show_sport ORDER BY id LIMIT 1), 1)
FROM match;

DROP TABLE show_sport;

-- Stat definitions: nothing references them.

CREATE TABLE new_stat_def (
    match_id TEXT NOT NULL REFERENCES match(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    scope INTEGER NOT NULL DEFAULT 0,
    kind INTEGER NOT NULL DEFAULT 0,
    display_name TEXT NOT NULL DEFAULT '',
    card_color TEXT NOT NULL DEFAULT '',
    duration_ms INTEGER NOT NULL DEFAULT 0,
    team_short INTEGER NOT NULL DEFAULT 0,
    limit_value INTEGER NOT NULL DEFAULT 0,
    limit_flag TEXT NOT NULL DEFAULT '',
    reset INTEGER NOT NULL DEFAULT 0,
    start_value INTEGER NOT NULL DEFAULT 0,
    start_value_second_half INTEGER NOT NULL DEFAULT -1,
    max_value INTEGER NOT NULL DEFAULT 0,
    custom INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (match_id, key)
);

INSERT INTO new_stat_def (match_id, key, scope, kind, display_name, card_color, duration_ms, team_short, limit_value, limit_flag, reset, start_value, start_value_second_half, max_value, custom, position)
SELECT (SELECT match_id FROM active_match WHERE id = 1), key, scope, kind, display_name, card_color, duration_ms, team_short, limit_value, limit_flag, reset, start_value, start_value_second_half, max_value, custom, position
FROM stat_def WHERE key IS NOT NULL ORDER BY rowid;

DROP TABLE stat_def;

ALTER TABLE new_stat_def RENAME TO stat_def;

-- Teams: their stat values, penalties and players (with the players' stat
-- values) cascade from them and are set aside around the rebuild. A team key
-- is now unique within its match only.

CREATE TABLE keep_team_stat_value AS SELECT * FROM team_stat_value;

CREATE TABLE keep_penalty AS SELECT * FROM penalty;

CREATE TABLE keep_player AS SELECT * FROM player;

CREATE TABLE keep_player_stat_value AS SELECT * FROM player_stat_value;

DELETE FROM player_stat_value;

DELETE FROM player;

DELETE FROM penalty;

DELETE FROM team_stat_value;

CREATE TABLE new_team (
    id TEXT PRIMARY KEY,
    match_id TEXT NOT NULL REFERENCES match(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    short_name TEXT NOT NULL DEFAULT '',
    color TEXT NOT NULL DEFAULT '',
    logo_media_id TEXT REFERENCES media_entries(id) ON DELETE SET NULL,
    store_id TEXT,
    position INTEGER NOT NULL DEFAULT 0,
    UNIQUE (match_id, key)
);

INSERT INTO new_team (id, match_id, key, name, short_name, color, logo_media_id, store_id, position)
SELECT id, (SELECT match_id FROM active_match WHERE id = 1), key, name, short_name, color, logo_media_id, store_id, position
FROM team ORDER BY rowid;

DROP TABLE team;

ALTER TABLE new_team RENAME TO team;

INSERT INTO team_stat_value SELECT * FROM keep_team_stat_value ORDER BY rowid;

INSERT INTO penalty SELECT * FROM keep_penalty ORDER BY rowid;

INSERT INTO player SELECT * FROM keep_player ORDER BY rowid;

INSERT INTO player_stat_value SELECT * FROM keep_player_stat_value ORDER BY rowid;

DROP TABLE keep_team_stat_value;

DROP TABLE keep_penalty;

DROP TABLE keep_player;

DROP TABLE keep_player_stat_value;

-- Live fields and clocks: a field key is now unique within its match, and
-- both tables gain a slot for the value the operator last left in them. The
-- clocks are set aside while their fields are rebuilt; a clock whose field is
-- gone is not carried over.

CREATE TABLE keep_live_clock AS SELECT * FROM live_clock;

DELETE FROM live_clock;

CREATE TABLE new_live_field (
    match_id TEXT NOT NULL REFERENCES match(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    display_name TEXT NOT NULL DEFAULT '',
    kind INTEGER NOT NULL DEFAULT 0,
    default_value TEXT NOT NULL DEFAULT '',
    step REAL NOT NULL DEFAULT 1,
    min_value REAL DEFAULT NULL,
    max_value REAL DEFAULT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    value TEXT DEFAULT NULL,
    PRIMARY KEY (match_id, key)
);

INSERT INTO new_live_field (match_id, key, display_name, kind, default_value, step, min_value, max_value, position)
SELECT (SELECT match_id FROM active_match WHERE id = 1), key, display_name, kind, default_value, step, min_value, max_value, position
FROM live_field ORDER BY rowid;

DROP TABLE live_field;

ALTER TABLE new_live_field RENAME TO live_field;

CREATE TABLE new_live_clock (
    match_id TEXT NOT NULL,
    field_key TEXT NOT NULL,
    direction INTEGER NOT NULL DEFAULT 0,
    initial_ms REAL NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    remaining_ms INTEGER DEFAULT NULL,
    PRIMARY KEY (match_id, field_key),
    FOREIGN KEY (match_id, field_key) REFERENCES live_field(match_id, key) ON DELETE CASCADE ON UPDATE CASCADE
);

INSERT INTO new_live_clock (match_id, field_key, direction, initial_ms, position)
SELECT f.match_id, c.field_key, c.direction, c.initial_ms, c.position
FROM keep_live_clock c JOIN live_field f ON f.key = c.field_key
ORDER BY c.rowid;

DROP TABLE live_clock;

ALTER TABLE new_live_clock RENAME TO live_clock;

DROP TABLE keep_live_clock;

-- Overlays: their groups and elements, and the hot-button and cue directives
-- that name them, cascade from them and are set aside around the rebuild.
-- Overlays are copied in creation order, which is the order they load in.

CREATE TABLE keep_overlay_group AS SELECT * FROM overlay_group;

CREATE TABLE keep_overlay_element AS SELECT * FROM overlay_element;

CREATE TABLE keep_hot_button_overlay_directive AS SELECT * FROM hot_button_overlay_directive;

CREATE TABLE keep_cue_overlay_directive AS SELECT * FROM cue_overlay_directive;

DELETE FROM overlay_element;

DELETE FROM overlay_group;

DELETE FROM hot_button_overlay_directive;

DELETE FROM cue_overlay_directive;

CREATE TABLE new_overlay (
    id TEXT PRIMARY KEY,
    match_id TEXT NOT NULL REFERENCES match(id) ON DELETE CASCADE,
    name TEXT NOT NULL DEFAULT '',
    canvas_id TEXT DEFAULT NULL REFERENCES canvas(id) ON DELETE SET NULL,
    active INTEGER NOT NULL DEFAULT 0,
    visibility_policy INTEGER NOT NULL DEFAULT 1,
    z_order INTEGER NOT NULL DEFAULT 0,
    preset_id INTEGER NOT NULL DEFAULT -1,
    grid_enabled INTEGER NOT NULL DEFAULT 0,
    grid_spacing INTEGER NOT NULL DEFAULT 20,
    on_air_mode INTEGER NOT NULL DEFAULT 0
);

INSERT INTO new_overlay (id, match_id, name, canvas_id, active, visibility_policy, z_order, preset_id, grid_enabled, grid_spacing, on_air_mode)
SELECT id, (SELECT match_id FROM active_match WHERE id = 1), name, canvas_id, active, visibility_policy, z_order, preset_id, grid_enabled, grid_spacing, on_air_mode
FROM overlay ORDER BY rowid;

DROP TABLE overlay;

ALTER TABLE new_overlay RENAME TO overlay;

INSERT INTO overlay_group SELECT * FROM keep_overlay_group ORDER BY rowid;

INSERT INTO overlay_element SELECT * FROM keep_overlay_element ORDER BY rowid;

INSERT INTO hot_button_overlay_directive SELECT * FROM keep_hot_button_overlay_directive ORDER BY rowid;

INSERT INTO cue_overlay_directive SELECT * FROM keep_cue_overlay_directive ORDER BY rowid;

DROP TABLE keep_overlay_group;

DROP TABLE keep_overlay_element;

DROP TABLE keep_hot_button_overlay_directive;

DROP TABLE keep_cue_overlay_directive;
