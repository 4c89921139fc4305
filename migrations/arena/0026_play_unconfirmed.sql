-- Plays record whether a renderer confirmed their start and stop times.
-- Plays logged before were taken as confirmed.

ALTER TABLE play ADD COLUMN start_unconfirmed INTEGER NOT NULL DEFAULT 0;

ALTER TABLE play ADD COLUMN stop_unconfirmed INTEGER NOT NULL DEFAULT 0;
