-- Coupled rotation items: an item may also play, in step, on further sections
-- of its board, drawn either across all of them or repeated on each.
-- The per-item enabled switch is gone.
CREATE TABLE rotation_item_coupling (
    item_id TEXT NOT NULL REFERENCES rotation_item(id) ON DELETE CASCADE,
    section_role TEXT NOT NULL,
    PRIMARY KEY (item_id, section_role)
);

ALTER TABLE rotation_item DROP COLUMN enabled;

ALTER TABLE rotation_item ADD COLUMN coupled_render INTEGER NOT NULL DEFAULT 0;
