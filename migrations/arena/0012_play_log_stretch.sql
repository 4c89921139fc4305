-- Play log rows say whether a range was seen from its start to its end
-- and why each stretch ended. Rows written before stay NULL: their range
-- length and completeness were never measured, and NULL says so.

ALTER TABLE play_log ADD COLUMN clip_length_ms INTEGER;

ALTER TABLE play_log ADD COLUMN complete INTEGER;

ALTER TABLE play_log ADD COLUMN end_reason TEXT;
