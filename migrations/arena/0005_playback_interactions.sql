-- How buttons and sequences meet other playback: a hot button may stop
-- entirely, instead of giving up just that canvas, when other content takes
-- one of its canvases; a sequence may fade out other audio on its buses when
-- it starts, and may let others fade it out.
ALTER TABLE hot_button ADD COLUMN stop_on_takeover INTEGER NOT NULL DEFAULT 0;

ALTER TABLE sequence ADD COLUMN fade_others INTEGER NOT NULL DEFAULT 0;

ALTER TABLE sequence ADD COLUMN let_fade INTEGER NOT NULL DEFAULT 0;
