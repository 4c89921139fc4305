-- Value and text elements (kinds 0 and 1) get a transparent background.

UPDATE overlay_element SET background_color = '#00000000' WHERE kind IN (0, 1);
