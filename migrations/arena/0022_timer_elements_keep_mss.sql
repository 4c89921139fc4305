-- Elements bound to a timer field keep the m:ss look they had before clock
-- formats could be chosen.

UPDATE overlay_element SET clock_format = 'm:ss' WHERE field_key IN (SELECT field_key FROM live_clock);
