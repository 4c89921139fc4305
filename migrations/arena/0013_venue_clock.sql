-- The audio clock becomes a property of the venue, so switching venues
-- switches the clock source too. The console's earlier clock choice is copied
-- into the venues once by the application; clock_imported records that.
ALTER TABLE venue ADD COLUMN clock_mode TEXT NOT NULL DEFAULT 'auto';
ALTER TABLE venue ADD COLUMN clock_device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE arena_settings ADD COLUMN clock_imported INTEGER NOT NULL DEFAULT 0;
