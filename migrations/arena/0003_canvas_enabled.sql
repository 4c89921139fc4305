-- Canvases can be switched off without deleting them; existing ones stay on.
ALTER TABLE canvas ADD COLUMN enabled INTEGER NOT NULL DEFAULT 1;
