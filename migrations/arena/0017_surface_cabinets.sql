-- A surface records its own size in cabinets, so cabinets that belong to no
-- section are kept. Existing surfaces take the size their sections cover:
-- their total length and the tallest section, never less than one high.
ALTER TABLE output_surface ADD COLUMN cabinets_wide INTEGER NOT NULL DEFAULT 0;
ALTER TABLE output_surface ADD COLUMN cabinets_high INTEGER NOT NULL DEFAULT 1;
UPDATE output_surface SET
    cabinets_wide = (SELECT COALESCE(SUM(s.tiles_wide), 0) FROM surface_section s
        WHERE s.venue_id = output_surface.venue_id AND s.output_id = output_surface.output_id),
    cabinets_high = (SELECT MAX(1, COALESCE(MAX(s.tiles_high), 1)) FROM surface_section s
        WHERE s.venue_id = output_surface.venue_id AND s.output_id = output_surface.output_id);
