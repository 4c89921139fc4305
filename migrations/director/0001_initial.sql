-- The console's own preferences: text keys with text values.
CREATE TABLE setting (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Controllers and their key bindings. A controller's position keeps the
-- operator's order; bindings are numbered per controller in the order the
-- steps were made and go away with their controller.
CREATE TABLE controller (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    enabled INTEGER NOT NULL DEFAULT 1,
    vendor_id INTEGER NOT NULL DEFAULT 0,
    product_id INTEGER NOT NULL DEFAULT 0,
    serial_number TEXT NOT NULL DEFAULT '',
    layout_json TEXT NOT NULL DEFAULT '{}',
    position INTEGER NOT NULL
);

CREATE TABLE controller_binding (
    controller_id TEXT NOT NULL REFERENCES controller(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    trigger TEXT NOT NULL,
    action_type TEXT NOT NULL,
    params_json TEXT NOT NULL DEFAULT '{}',
    mode TEXT,
    PRIMARY KEY (controller_id, position)
);
