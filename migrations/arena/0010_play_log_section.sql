-- Play log rows remember the section of the play they belong to (for
-- example the perimeter section); NULL when the play has none.

ALTER TABLE play_log ADD COLUMN section TEXT;
