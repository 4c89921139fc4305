-- User-visible sequence numbers. Existing sequences are numbered 1, 2, 3 ... in
-- list order (position, ties by id): each gets the count of sequences placed
-- before it or at the same place with an id not after its own. The counter
-- holds the lowest number a new sequence may take; it only ever grows, so the
-- number of a deleted sequence is never handed out again.
ALTER TABLE sequence ADD COLUMN number INTEGER;

UPDATE sequence SET number = (
    SELECT COUNT(*) FROM sequence AS other
    WHERE other.position < sequence.position
       OR (other.position = sequence.position AND other.id <= sequence.id)
);

CREATE UNIQUE INDEX sequence_number ON sequence(number);

CREATE TABLE sequence_number_counter (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    next INTEGER NOT NULL
);

INSERT INTO sequence_number_counter (id, next)
    SELECT 1, COALESCE(MAX(number), 0) + 1 FROM sequence;
