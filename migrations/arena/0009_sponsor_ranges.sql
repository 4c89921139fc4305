-- Sponsors move from one column per media entry to sponsor ranges: a
-- stretch of a media entry that carries any number of sponsors. A media
-- entry has at most one whole-clip range (no out point).
-- Each entry whose sponsor still exists becomes a whole-clip range with
-- the id "wc-" followed by the entry's id, linked to that sponsor.
-- The old column is dropped in place: its reference is declared on the
-- column itself and no index uses it, so no rebuild of media_entries is
-- needed and the tables that point at media entries keep their rows.
-- Plays get a table of their own, and play log rows learn which range,
-- which stretch of the media and which pass through it they record.

CREATE TABLE sponsor_range (
    id TEXT PRIMARY KEY,
    media_entry_id TEXT NOT NULL REFERENCES media_entries(id) ON DELETE CASCADE,
    in_ns INTEGER NOT NULL DEFAULT 0,
    out_ns INTEGER,
    label TEXT NOT NULL DEFAULT '',
    CHECK (out_ns IS NULL OR out_ns > in_ns)
);

CREATE INDEX idx_sponsor_range_media ON sponsor_range(media_entry_id);

CREATE UNIQUE INDEX idx_sponsor_range_one_whole ON sponsor_range(media_entry_id)
    WHERE out_ns IS NULL;

CREATE TABLE sponsor_range_sponsor (
    range_id TEXT NOT NULL REFERENCES sponsor_range(id) ON DELETE CASCADE,
    sponsor_id TEXT NOT NULL REFERENCES sponsor(id) ON DELETE CASCADE,
    PRIMARY KEY (range_id, sponsor_id)
);

INSERT INTO sponsor_range (id, media_entry_id, in_ns, out_ns, label)
SELECT 'wc-' || id, id, 0, NULL, ''
FROM media_entries
WHERE sponsor_id IN (SELECT id FROM sponsor)
ORDER BY rowid;

INSERT INTO sponsor_range_sponsor (range_id, sponsor_id)
SELECT 'wc-' || id, sponsor_id
FROM media_entries
WHERE sponsor_id IN (SELECT id FROM sponsor)
ORDER BY rowid;

ALTER TABLE media_entries DROP COLUMN sponsor_id;

CREATE TABLE play (
    play_id TEXT PRIMARY KEY,
    source INTEGER NOT NULL,
    media_entry_id TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    stopped_ms INTEGER
);

ALTER TABLE play_log ADD COLUMN range_id TEXT;

ALTER TABLE play_log ADD COLUMN range_label TEXT;

ALTER TABLE play_log ADD COLUMN media_in_ns INTEGER;

ALTER TABLE play_log ADD COLUMN media_out_ns INTEGER;

ALTER TABLE play_log ADD COLUMN pass INTEGER NOT NULL DEFAULT 1;
