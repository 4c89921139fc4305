-- Ready-made key images, one per key of a controller, dropped with the
-- controller; and a per-controller key brightness in percent.
CREATE TABLE controller_key_image (
    controller_id TEXT NOT NULL REFERENCES controller(id) ON DELETE CASCADE,
    trigger TEXT NOT NULL,
    png BLOB NOT NULL,
    PRIMARY KEY (controller_id, trigger)
);

ALTER TABLE controller ADD COLUMN brightness INTEGER NOT NULL DEFAULT 100;
