-- How an overlay is placed and how it comes in and goes out (style and
-- duration each way; out_same reuses the way in), and hide groups: named
-- sets of overlays that hot buttons and cues can hide and show together.
-- Group names are kept unique, ignoring case, by the program.

ALTER TABLE overlay ADD COLUMN placement INT NOT NULL DEFAULT 0;

ALTER TABLE overlay ADD COLUMN in_style INT NOT NULL DEFAULT 1;

ALTER TABLE overlay ADD COLUMN in_duration_ms INT NOT NULL DEFAULT 300;

ALTER TABLE overlay ADD COLUMN out_same INT NOT NULL DEFAULT 1;

ALTER TABLE overlay ADD COLUMN out_style INT NOT NULL DEFAULT 1;

ALTER TABLE overlay ADD COLUMN out_duration_ms INT NOT NULL DEFAULT 300;

CREATE TABLE overlay_hide_group (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    position INT NOT NULL
);

CREATE TABLE overlay_hide_group_member (
    overlay_id TEXT REFERENCES overlay(id) ON DELETE CASCADE,
    group_id TEXT REFERENCES overlay_hide_group(id) ON DELETE CASCADE,
    PRIMARY KEY (overlay_id, group_id)
);

-- Overlay directives of hot buttons and cues may now name a hide group instead
-- of a single overlay; exactly one of the two is set. Both tables are rebuilt
-- (overlay_id loses NOT NULL) and every existing directive is kept as an
-- overlay directive.
CREATE TABLE new_hot_button_overlay_directive (
    slot_id INTEGER NOT NULL REFERENCES hot_button(slot_id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    overlay_id TEXT REFERENCES overlay(id) ON DELETE CASCADE,
    group_id TEXT REFERENCES overlay_hide_group(id) ON DELETE CASCADE,
    action INTEGER NOT NULL,
    PRIMARY KEY (slot_id, position),
    CHECK ((overlay_id IS NULL) <> (group_id IS NULL))
);

INSERT INTO new_hot_button_overlay_directive (slot_id, position, overlay_id, group_id, action)
    SELECT slot_id, position, overlay_id, NULL, action
    FROM hot_button_overlay_directive;

DROP TABLE hot_button_overlay_directive;

ALTER TABLE new_hot_button_overlay_directive RENAME TO hot_button_overlay_directive;

CREATE TABLE new_cue_overlay_directive (
    cue_id TEXT NOT NULL REFERENCES cue(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    overlay_id TEXT REFERENCES overlay(id) ON DELETE CASCADE,
    group_id TEXT REFERENCES overlay_hide_group(id) ON DELETE CASCADE,
    action INTEGER NOT NULL,
    PRIMARY KEY (cue_id, position),
    CHECK ((overlay_id IS NULL) <> (group_id IS NULL))
);

INSERT INTO new_cue_overlay_directive (cue_id, position, overlay_id, group_id, action)
    SELECT cue_id, position, overlay_id, NULL, action
    FROM cue_overlay_directive;

DROP TABLE cue_overlay_directive;

ALTER TABLE new_cue_overlay_directive RENAME TO cue_overlay_directive;
