-- Key pictures keep their untouched source (stored once per content hash)
-- and the crop square, so a key can be redrawn at any size and re-cropped.
-- A block of keys sharing one picture is a span; keys name it by plain
-- text, so a key may outlive its span. Rows without a source are the
-- earlier ready-made images and keep no crop.
CREATE TABLE key_picture_source (
    id TEXT PRIMARY KEY,
    png BLOB NOT NULL,
    file_name TEXT NOT NULL
);

CREATE TABLE key_picture_span (
    id TEXT PRIMARY KEY,
    controller_id TEXT NOT NULL REFERENCES controller(id) ON DELETE CASCADE,
    frame_x REAL NOT NULL,
    frame_y REAL NOT NULL,
    frame_w REAL NOT NULL,
    frame_h REAL NOT NULL,
    cols INTEGER NOT NULL,
    rows INTEGER NOT NULL,
    gap_x REAL NOT NULL,
    gap_y REAL NOT NULL
);

ALTER TABLE controller_key_image ADD COLUMN source_id TEXT REFERENCES key_picture_source(id);

ALTER TABLE controller_key_image ADD COLUMN crop_x REAL;

ALTER TABLE controller_key_image ADD COLUMN crop_y REAL;

ALTER TABLE controller_key_image ADD COLUMN crop_size REAL;

ALTER TABLE controller_key_image ADD COLUMN background TEXT NOT NULL DEFAULT '#000000';

ALTER TABLE controller_key_image ADD COLUMN span_id TEXT;
