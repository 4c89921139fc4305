-- Per-button level offset in dB, so that one button can sit louder or quieter
-- than the loudness target the others play at.
ALTER TABLE hot_button ADD COLUMN level_offset_db REAL NOT NULL DEFAULT 0;
