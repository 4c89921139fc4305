-- Media entries keep their last playability verdict and the state of
-- their optimized playback copy. Everything starts out unknown (NULL),
-- except the optimizable flag, which starts out false.

ALTER TABLE media_entries ADD COLUMN playback_path TEXT;

ALTER TABLE media_entries ADD COLUMN playback_reason TEXT;

ALTER TABLE media_entries ADD COLUMN playback_detail TEXT;

ALTER TABLE media_entries ADD COLUMN playback_adapter TEXT;

ALTER TABLE media_entries ADD COLUMN playback_checked_at DATETIME;

ALTER TABLE media_entries ADD COLUMN playback_codec TEXT;

ALTER TABLE media_entries ADD COLUMN playback_profile TEXT;

ALTER TABLE media_entries ADD COLUMN playback_pixel_format TEXT;

ALTER TABLE media_entries ADD COLUMN playback_optimizable INTEGER NOT NULL DEFAULT 0;

ALTER TABLE media_entries ADD COLUMN playback_advice TEXT;

ALTER TABLE media_entries ADD COLUMN optimized_path TEXT;

ALTER TABLE media_entries ADD COLUMN optimize_state TEXT;

ALTER TABLE media_entries ADD COLUMN optimize_detail TEXT;

ALTER TABLE media_entries ADD COLUMN optimize_key TEXT;
