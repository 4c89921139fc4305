-- What a canvas shows while nothing else plays on it, with a backup for when
-- the main content is unavailable, and the buses that carry its sound. A
-- canvas without idle content has no row. Idle buses are not tied to the bus
-- table: their rows for a deleted bus are cleaned up by the application.
CREATE TABLE canvas_idle (
    canvas_id TEXT PRIMARY KEY REFERENCES canvas(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('image', 'clip', 'stream')),
    media_entry_id TEXT NOT NULL DEFAULT '',
    stream_id TEXT NOT NULL DEFAULT '',
    backup_kind TEXT NOT NULL DEFAULT 'none' CHECK (backup_kind IN ('none', 'image', 'clip', 'stream')),
    backup_media_entry_id TEXT NOT NULL DEFAULT '',
    backup_stream_id TEXT NOT NULL DEFAULT ''
);

CREATE TABLE canvas_idle_bus (
    canvas_id TEXT NOT NULL REFERENCES canvas(id) ON DELETE CASCADE,
    bus_id TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (canvas_id, bus_id)
);
