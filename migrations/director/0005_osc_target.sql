-- Destinations for outgoing OSC messages, in the operator's order. Steps
-- name a target by its id as text, so nothing references this table.
CREATE TABLE osc_target (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    host TEXT NOT NULL DEFAULT '',
    port INTEGER NOT NULL DEFAULT 8000,
    position INTEGER NOT NULL
);
