-- Section ids become venue-scoped like output ids: a copied venue keeps its
-- section ids, so zone keys that name them still resolve in the copy. No
-- table refers to surface_section, so it can be rebuilt in place; every row
-- is kept (ids unique across the store are unique per venue as well).
CREATE TABLE new_surface_section (
    id TEXT NOT NULL,
    venue_id TEXT NOT NULL,
    output_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    role TEXT NOT NULL,
    tiles_wide INTEGER NOT NULL DEFAULT 0,
    tiles_high INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (venue_id, id),
    FOREIGN KEY (venue_id, output_id) REFERENCES output(venue_id, id) ON DELETE CASCADE,
    UNIQUE (venue_id, output_id, role)
);
INSERT INTO new_surface_section (id, venue_id, output_id, position, role, tiles_wide, tiles_high)
    SELECT id, venue_id, output_id, position, role, tiles_wide, tiles_high FROM surface_section;
DROP TABLE surface_section;
ALTER TABLE new_surface_section RENAME TO surface_section;
