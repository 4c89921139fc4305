-- A display output can be shown in a window instead of full screen, and that
-- window can be kept above the others. Existing displays stay full screen.
ALTER TABLE output_display ADD COLUMN windowed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE output_display ADD COLUMN always_on_top INTEGER NOT NULL DEFAULT 0;
