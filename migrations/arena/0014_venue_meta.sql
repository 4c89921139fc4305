-- When a venue was last activated, and the fingerprint of the hardware it was
-- set up on, so the venue list can sort by use and a machine can find its
-- venue again. The venue in use now counts as used now.
ALTER TABLE venue ADD COLUMN last_used_at DATETIME;
ALTER TABLE venue ADD COLUMN hardware_fingerprint TEXT;
UPDATE venue SET last_used_at = CURRENT_TIMESTAMP
    WHERE id = (SELECT active_venue_id FROM arena_settings WHERE id = 1);
