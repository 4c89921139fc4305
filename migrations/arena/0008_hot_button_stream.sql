-- A hot-button source may play a live stream; it names the stream by id only,
-- since streams belong to a venue and buttons to the whole store.
ALTER TABLE hot_button_source ADD COLUMN stream_id TEXT NOT NULL DEFAULT '';
