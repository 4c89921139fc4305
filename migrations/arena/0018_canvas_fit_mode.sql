-- How a canvas fits its content. Existing canvases, and new ones unless told
-- otherwise, fit the whole picture in (mode 1).
ALTER TABLE canvas ADD COLUMN fit_mode INTEGER NOT NULL DEFAULT 1;
