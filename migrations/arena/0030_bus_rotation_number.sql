-- Buses get a number the operator can call them by. Existing buses are
-- numbered 1, 2, 3 ... in their list order (ties by id). The counter holds
-- the lowest number a new bus may get and only ever grows, so a deleted
-- bus's number is never handed out again.
ALTER TABLE bus ADD COLUMN number INTEGER;
UPDATE bus SET number = (SELECT COUNT(*) FROM bus b
    WHERE b.position < bus.position OR (b.position = bus.position AND b.id <= bus.id));
CREATE UNIQUE INDEX bus_number ON bus(number);
CREATE TABLE bus_number_counter (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    next INTEGER NOT NULL
);
INSERT INTO bus_number_counter (id, next) SELECT 1, COALESCE(MAX(number), 0) + 1 FROM bus;

-- User-visible rotation numbers, given the same way as bus numbers: existing
-- rotations are numbered 1, 2, 3 ... in list order (position, ties by id),
-- and the counter, which never goes down, holds the lowest number a new
-- rotation may take.
ALTER TABLE rotation ADD COLUMN number INTEGER;

UPDATE rotation SET number = (
    SELECT COUNT(*) FROM rotation AS other
    WHERE other.position < rotation.position
       OR (other.position = rotation.position AND other.id <= rotation.id)
);

CREATE UNIQUE INDEX rotation_number ON rotation(number);

CREATE TABLE rotation_number_counter (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    next INTEGER NOT NULL
);

INSERT INTO rotation_number_counter (id, next)
    SELECT 1, COALESCE(MAX(number), 0) + 1 FROM rotation;
