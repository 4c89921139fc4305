-- Triggers of a hot button: actions fired, in list order, when the button is
-- pressed (0), when its media ends (1) or when it is stopped (2).
CREATE TABLE hot_button_trigger (
    slot_id INTEGER NOT NULL REFERENCES hot_button(slot_id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    id TEXT NOT NULL,
    fire_at INTEGER NOT NULL CHECK (fire_at IN (0, 1, 2)),
    action_id TEXT NOT NULL,
    params_json TEXT NOT NULL,
    PRIMARY KEY (slot_id, position)
);
