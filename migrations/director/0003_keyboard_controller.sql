-- Per-controller page following and the layout file last applied (time in
-- milliseconds since the epoch, 0 for never).
ALTER TABLE controller ADD COLUMN follow_mode INTEGER NOT NULL DEFAULT 0;

ALTER TABLE controller ADD COLUMN layout_file TEXT NOT NULL DEFAULT '';

ALTER TABLE controller ADD COLUMN layout_applied_at INTEGER NOT NULL DEFAULT 0;

-- The computer keyboard is always present as a controller of its own,
-- after the configured devices. The position is computed in a derived
-- table because an aggregate alone always yields a row, which would defeat
-- the existence tests. The id test keeps the upgrade from failing on a
-- store where another controller already uses the id 'keyboard'.
INSERT INTO controller (id, type, name, enabled, position)
SELECT 'keyboard', 'Keyboard', 'Keyboard', 1, next_position
FROM (SELECT COALESCE(MAX(position) + 1, 0) AS next_position FROM controller)
WHERE NOT EXISTS (SELECT 1 FROM controller WHERE type = 'Keyboard')
  AND NOT EXISTS (SELECT 1 FROM controller WHERE id = 'keyboard');
