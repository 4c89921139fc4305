-- Element styling: clock text format and tenths threshold, font family and
-- weight, how a value is shown (text or pips) with the pip colours, and the
-- roster settings as JSON text. Every column has a default, so existing
-- elements keep their look.

ALTER TABLE overlay_element ADD COLUMN clock_format TEXT NOT NULL DEFAULT 'auto';

ALTER TABLE overlay_element ADD COLUMN tenths_under_s INTEGER NOT NULL DEFAULT 0;

ALTER TABLE overlay_element ADD COLUMN font_family TEXT NOT NULL DEFAULT '';

ALTER TABLE overlay_element ADD COLUMN font_weight INTEGER NOT NULL DEFAULT 600;

ALTER TABLE overlay_element ADD COLUMN show_as INTEGER NOT NULL DEFAULT 0;

ALTER TABLE overlay_element ADD COLUMN pip_shape INTEGER NOT NULL DEFAULT 0;

ALTER TABLE overlay_element ADD COLUMN pip_color TEXT NOT NULL DEFAULT '#ffffff';

ALTER TABLE overlay_element ADD COLUMN pip_used_color TEXT NOT NULL DEFAULT '#5c5c5c';

ALTER TABLE overlay_element ADD COLUMN pip_limit_color TEXT NOT NULL DEFAULT '#fdb132';

ALTER TABLE overlay_element ADD COLUMN roster_config TEXT NOT NULL DEFAULT '';
