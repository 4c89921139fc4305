// Arena stores left at older versions, with rows in every domain, upgraded
// by the real migrations: they reach the schema of a new store, their rows
// survive, and the data changes of the migrations land once.

#include "MigrationsTestSupport.h"
#include "TextDiff.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace migrations_test;

namespace {

// Rows written at a version between `from` and `to`, with the columns the
// tables have then.
struct Seed
{
    int from;
    int to;
    const char *sql;
};

constexpr int kLast = kArenaLatest;

const Seed kSeeds[] = {
    // Venues: outputs of each kind, sections on two surfaces (one of them in
    // another venue, one section no height), legs, sync groups.
    {1, kLast, "INSERT INTO venue (id, name, created_at) VALUES ('v1', 'Main hall', '2024-01-01 10:00:00'), "
               "('v2', 'Training hall', '2024-01-02 10:00:00')"},
    {24, kLast, "UPDATE venue SET clock_mode = 'device', clock_device_id = 'dev-1', hardware_fingerprint = 'fp' "
                "WHERE id = 'v2'"},
    {1, kLast, "INSERT INTO play_server (id, venue_id, name) VALUES ('ps1', 'v1', 'Server 1')"},
    {1, kLast, "INSERT INTO sync_group (venue_id, id, name, position) VALUES ('v1', 'house', 'House', 0), "
               "('v1', 'stage', 'Stage', 1), ('v2', 'house', 'House', 0)"},
    {1, kLast, "INSERT INTO output (venue_id, id, label, kind, sync_group_id, latency_offset_ns, position) VALUES "
               "('v1', 'd1', 'Display', 0, 'house', 0, 0), ('v1', 's1', 'Ribbon', 1, 'stage', 1000, 1), "
               "('v1', 's2', 'Spare ribbon', 1, 'house', 0, 2), ('v1', 'n1', 'Feed', 2, 'house', 0, 3), "
               "('v1', 'a1', 'PA', 3, 'house', 0, 4), ('v2', 's1', 'Ribbon', 1, 'house', 0, 0)"},
    {1, kLast, "INSERT INTO output_assignment (venue_id, output_id, play_server_id, address) "
               "VALUES ('v1', 'd1', 'ps1', '10.0.0.5')"},
    {1, kLast, "INSERT INTO output_display (venue_id, output_id, raster_w, raster_h, rate_num, rate_den, pos_x, pos_y) "
               "VALUES ('v1', 'd1', 1920, 1080, 60, 1, 0, 0)"},
    {24, kLast, "UPDATE output_display SET windowed = 1, always_on_top = 1"},
    {1, kLast, "INSERT INTO output_surface (venue_id, output_id, parameterisation, cabinet_pixel_w, cabinet_pixel_h, "
               "cabinet_pitch_mm, fold_cabinets_per_row, fold_rows) VALUES ('v1', 's1', 1, 128, 96, 10.5, NULL, NULL), "
               "('v1', 's2', 0, 64, 64, 6, NULL, NULL), ('v2', 's1', 0, 128, 96, 10, 4, 2)"},
    {24, kLast, "UPDATE output_surface SET cabinets_wide = CASE output_id || venue_id WHEN 's1v1' THEN 7 "
                "WHEN 's2v1' THEN 9 ELSE 6 END, cabinets_high = CASE output_id || venue_id WHEN 's1v1' THEN 2 "
                "WHEN 's2v1' THEN 3 ELSE 1 END"},
    {1, kLast, "INSERT INTO output_ndi (venue_id, output_id, rate_num, rate_den) VALUES ('v1', 'n1', 50, 1)"},
    {1, kLast, "INSERT INTO output_audio (venue_id, output_id, backend) VALUES ('v1', 'a1', 1)"},
    {1, kLast, "INSERT INTO surface_section (id, venue_id, output_id, position, role, tiles_wide, tiles_high) VALUES "
               "('sec-a', 'v1', 's1', 0, 'left', 4, 2), ('sec-b', 'v1', 's1', 1, 'right', 3, 1), "
               "('sec-c', 'v2', 's1', 0, 'main', 5, 0)"},
    // Section ids are venue-scoped from 0015 on.
    {24, kLast, "INSERT INTO surface_section (id, venue_id, output_id, position, role, tiles_wide, tiles_high) "
                "VALUES ('sec-a', 'v2', 's1', 1, 'extra', 1, 1)"},
    {1, kLast, "INSERT INTO arena_settings (id, active_venue_id, legacy_imported) VALUES (1, 'v1', 2)"},
    {1, kLast, "INSERT INTO canvas (id, name, resolution_w, resolution_h, transition_type, position) VALUES "
               "('c1', 'Main', 1920, 1080, 1, 0), ('c2', 'Ribbon', 3840, 96, 0, 1)"},
    {24, kLast, "UPDATE canvas SET enabled = 0, fit_mode = 2 WHERE id = 'c2'"},
    {1, kLast, "INSERT INTO canvas_leg (venue_id, canvas_id, output_id, position, enabled, fit_mode) VALUES "
               "('v1', 'c1', 'd1', 0, 1, 0), ('v1', 'c2', 's1', 0, 1, 1), ('v2', 'c2', 's1', 0, 0, 1)"},
    {1, kLast, "INSERT INTO bus (id, name, eq_gains, master_volume, position) VALUES ('bus-b', 'B', '', 0, 0), "
               "('bus-a', 'A', '1,2,3', -6.5, 0), ('bus-c', 'C', '', 0, -1), ('bus-0', 'Zero', '', 0, 5)"},
    {1, kLast, "INSERT INTO bus_leg (venue_id, bus_id, output_id, position) VALUES ('v1', 'bus-a', 'a1', 0)"},
    {12, kLast, "INSERT INTO stream (venue_id, id, label, kind) VALUES ('v1', 'st1', 'Camera', 'ndi'), "
                "('v2', 'st2', 'Remote', 'srt')"},
    {12, kLast, "INSERT INTO stream_ndi (venue_id, stream_id, source_name) VALUES ('v1', 'st1', 'CAM (1)')"},
    {12, kLast, "INSERT INTO stream_srt (venue_id, stream_id, host, port, has_passphrase) "
                "VALUES ('v2', 'st2', '10.0.0.9', 9000, 1)"},
    {12, kLast, "INSERT INTO canvas_idle (canvas_id, kind, media_entry_id, backup_kind, backup_stream_id) "
                "VALUES ('c1', 'clip', 'm2', 'stream', 'st1')"},
    {12, kLast, "INSERT INTO canvas_idle_bus (canvas_id, bus_id, position) VALUES ('c1', 'bus-a', 0)"},

    // Library: one entry per sponsor situation before 0009 (a sponsor, none,
    // another sponsor, and one naming a sponsor that is gone).
    {1, kLast, "INSERT INTO sponsor (id, name, logo_path) VALUES ('sp1', 'Acme', '/logos/acme.png'), "
               "('sp2', 'Beta', '')"},
    {1, kLast, "INSERT INTO directories (id, name, last_scanned) VALUES ('dir1', 'Clips', '2024-02-01 08:00:00')"},
    {1, kLast, "INSERT INTO directory_mappings (id, directory_id, device_name, path, is_available) "
               "VALUES ('map1', 'dir1', 'console', '/media/clips', 1)"},
    {1, kLast, "INSERT INTO tag_categories (id, name, color, sort_order) VALUES ('cat1', 'Mood', '#ff0000', 0)"},
    {1, kLast, "INSERT INTO tags (id, category_id, name) VALUES ('tag1', 'cat1', 'Loud')"},
    {1, 1, "INSERT INTO media_entries (id, directory_id, relative_path, filename, media_type, duration, sponsor_id) "
           "VALUES ('m3', 'dir1', 'c/ad.mp4', 'ad.mp4', 'video', 30, 'sp2'), "
           "('m1', 'dir1', 'a/intro.mp4', 'intro.mp4', 'video', 12.5, 'sp1'), "
           "('m2', 'dir1', 'b/goal.wav', 'goal.wav', 'audio', 3, NULL), "
           "('m4', 'dir1', 'logo.png', 'logo.png', 'image', NULL, NULL)"},
    {1, 1, "PRAGMA foreign_keys = OFF"},
    {1, 1, "INSERT INTO media_entries (id, directory_id, relative_path, filename, sponsor_id) "
           "VALUES ('m5', 'dir1', 'old.wav', 'old.wav', 'gone')"},
    {1, 1, "PRAGMA foreign_keys = ON"},
    {12, kLast, "INSERT INTO media_entries (id, directory_id, relative_path, filename, media_type, duration) VALUES "
                "('m3', 'dir1', 'c/ad.mp4', 'ad.mp4', 'video', 30), "
                "('m1', 'dir1', 'a/intro.mp4', 'intro.mp4', 'video', 12.5), "
                "('m2', 'dir1', 'b/goal.wav', 'goal.wav', 'audio', 3), "
                "('m4', 'dir1', 'logo.png', 'logo.png', 'image', NULL)"},
    {12, kLast, "UPDATE media_entries SET playback_path = '/opt/m1.mov', playback_optimizable = 1, "
                "optimize_state = 'done' WHERE id = 'm1'"},
    {12, kLast, "INSERT INTO sponsor_range (id, media_entry_id, in_ns, out_ns, label) VALUES "
                "('wc-m1', 'm1', 0, NULL, ''), ('r-half', 'm3', 1000000000, 5000000000, 'Halftime')"},
    {12, kLast, "INSERT INTO sponsor_range_sponsor (range_id, sponsor_id) VALUES ('wc-m1', 'sp1'), "
                "('r-half', 'sp2'), ('r-half', 'sp1')"},
    {1, kLast, "INSERT INTO media_tags (media_id, tag_id) VALUES ('m1', 'tag1')"},
    {1, kLast, "INSERT INTO cue_sets (id, media_id, name, is_default) VALUES ('cs1', 'm1', 'Default', 1)"},
    {1, kLast, "INSERT INTO cue_points (id, cue_set_id, name, position, type) VALUES ('cp1', 'cs1', 'Drop', 48000, "
               "'hot')"},
    {1, kLast, "INSERT INTO waveform_cache (media_id, cache_path) VALUES ('m1', '/cache/m1.wf')"},
    {1, kLast, "INSERT INTO library_hashes (directory_id, relative_path, hash, last_scanned) "
               "VALUES ('dir1', 'a/intro.mp4', 'abc', 1700000000)"},
    {1, kLast, "INSERT INTO play_log (id, play_id, media_entry_id, sponsor_id, canvas_id, source, start_ms, stop_ms, "
               "duration_ms) VALUES ('pl1', 'p1', 'm1', 'sp1', 'c1', 0, 1000, 13500, 12500)"},
    {12, kLast, "UPDATE play_log SET range_id = 'wc-m1', range_label = '', media_in_ns = 0, "
                "media_out_ns = 12500000000, pass = 2, section = 'left', clip_length_ms = 12500, complete = 1, "
                "end_reason = 'end'"},
    {12, kLast, "INSERT INTO play (play_id, source, media_entry_id, started_ms, stopped_ms) "
                "VALUES ('p1', 0, 'm1', 1000, 13500)"},

    // Overlays, inserted out of id order (the load order is the row order);
    // elements of every kind of background and binding.
    {1, kLast, "INSERT INTO overlay (id, name, canvas_id, active, z_order) VALUES ('o2', 'Score bug', 'c1', 1, 2)"},
    {1, kLast, "INSERT INTO overlay (id, name, canvas_id, active, z_order) VALUES ('o1', 'Lower third', NULL, 0, 1)"},
    {24, kLast, "UPDATE overlay SET on_air_mode = 1 WHERE id = 'o2'"},
    {1, kLast, "INSERT INTO overlay_group (id, overlay_id, position, name, collapsed) VALUES ('g1', 'o1', 0, 'Names', "
               "1)"},
    {1, kLast, "INSERT INTO live_field (key, display_name, kind, default_value, step, max_value, position) VALUES "
               "('game_clock', 'Game clock', 2, '20:00', 1, NULL, 0), ('home_score', 'Home', 1, '0', 1, 99, 1), "
               "('period', 'Period', 1, '1', 1, 4, 2)"},
    {1, kLast, "INSERT INTO live_clock (field_key, direction, initial_ms, position) VALUES ('game_clock', 1, "
               "1200000, 0)"},
    {1, 12, "INSERT INTO overlay_element (id, overlay_id, group_id, group_position, position, kind, field_key, text, "
            "media_entry_id, background_color) VALUES "
            "('e1', 'o2', NULL, NULL, 0, 0, 'game_clock', '', NULL, '#000000'), "
            "('e2', 'o2', NULL, NULL, 1, 1, 'home_score', '', NULL, '#112233'), "
            "('e3', 'o2', NULL, NULL, 2, 2, NULL, '007', 'm4', '#000000'), "
            "('e4', 'o1', 'g1', 0, 0, 0, NULL, 'Name', NULL, '#445566')"},
    // At 24 the operator has chosen formats and backgrounds since: kept.
    {24, kLast, "INSERT INTO overlay_element (id, overlay_id, group_id, group_position, position, kind, field_key, "
                "text, media_entry_id, background_color, clock_format, font_family, show_as) VALUES "
                "('e1', 'o2', NULL, NULL, 0, 0, 'game_clock', '', NULL, '#000000', 'h:mm:ss', 'Sans', 0), "
                "('e2', 'o2', NULL, NULL, 1, 1, 'home_score', '', NULL, '#112233', 'auto', '', 1), "
                "('e3', 'o2', NULL, NULL, 2, 2, NULL, '007', 'm4', '#000000', 'auto', '', 0), "
                "('e4', 'o1', 'g1', 0, 0, 0, NULL, 'Name', NULL, '#445566', 'auto', '', 0), "
                "('e5', 'o1', NULL, NULL, 1, 1, 'home.goals', '', NULL, '#00000000', 'auto', '', 0)"},

    // Show domain at 20/21: sport, stat defs, teams (inserted against their
    // position order), stat values, penalties, players, the team store.
    {24, kLast, "UPDATE show_sport SET sport = 'hockey', penalty_clock_key = 'main', period = 2"},
    {24, kLast, "INSERT INTO stat_def (key, scope, kind, display_name, custom, position) VALUES "
                "('goals', 0, 0, 'Goals', 0, 0), ('shots', 1, 0, 'Shots', 1, 1)"},
    {24, kLast, "INSERT INTO team (id, key, name, short_name, logo_media_id, store_id, position) VALUES "
                "('team-x', 'extra', 'Extra', 'EXT', NULL, NULL, 2), "
                "('team-v', 'away', 'Visitors', 'VIS', 'm4', NULL, 1), "
                "('team-h', 'home', 'Hosts', 'HOS', 'm4', 'ts1', 0)"},
    {24, kLast, "INSERT INTO team_stat_value (team_id, stat_key, value) VALUES ('team-h', 'goals', 3), "
                "('team-v', 'goals', 1)"},
    {24, kLast, "INSERT INTO penalty (id, team_id, player_id, stat_key, remaining_ms, position) "
                "VALUES ('pen1', 'team-v', 'pl-v1', 'minor', 90000, 0)"},
    {24, kLast, "INSERT INTO player (id, team_id, number, first_name, last_name, photo_media_id, position) VALUES "
                "('pl-h1', 'team-h', 9, 'Ann', 'Berg', 'm4', 0), ('pl-h2', 'team-h', NULL, 'Cid', 'Dahl', NULL, 1), "
                "('pl-v1', 'team-v', 9, 'Eva', 'Falk', NULL, 0)"},
    {24, kLast, "INSERT INTO player_stat_value (player_id, stat_key, value) VALUES ('pl-h1', 'goals', 2), "
                "('pl-v1', 'shots', 4)"},
    {24, kLast, "INSERT INTO team_store (id, name, key, sport, saved_at) VALUES ('ts1', 'Hosts', 'home', 'hockey', "
                "1700000000)"},
    {24, kLast, "INSERT INTO team_store_player (store_id, number, first_name, photo_media_id) "
                "VALUES ('ts1', 9, 'Ann', 'm4')"},

    // Hot buttons with buses, sources, targets and overlay directives.
    {1, kLast, "INSERT INTO hot_button_grid (id, columns, rows, page_count, fade_ms, time_size, pause_button) "
               "VALUES (1, 4, 3, 2, 500, 1, 0)"},
    {1, kLast, "INSERT INTO hot_button_page (id, position, name, visible) VALUES (1, 0, 'Page 1', 1), "
               "(2, 1, 'Page 2', 0)"},
    {1, kLast, "INSERT INTO hot_button (slot_id, label, color, fade_others, type) VALUES (1, 'Goal', '#ff0000', 1, 0), "
               "(2, 'Ad', '#00ff00', 0, 1)"},
    {12, kLast, "UPDATE hot_button SET level_offset_db = -3.5, stop_on_takeover = 1 WHERE slot_id = 1"},
    {1, kLast, "INSERT INTO hot_button_bus (slot_id, bus_id, position) VALUES (1, 'bus-a', 0), (2, 'bus-b', 0)"},
    {1, kLast, "INSERT INTO hot_button_source (slot_id, id, position, kind, media_entry_id, cue_set_id, "
               "audio_selected) VALUES (1, 'src1', 0, 'video', 'm1', 'cs1', 1), "
               "(1, 'src2', 1, 'image', 'm4', NULL, 0)"},
    {12, kLast, "INSERT INTO hot_button_source (slot_id, id, position, kind, stream_id) "
                "VALUES (2, 'src3', 0, 'stream', 'st1')"},
    {1, kLast, "INSERT INTO hot_button_source_target (slot_id, source_id, position, canvas_id, section_role) "
               "VALUES (1, 'src1', 0, 'c1', NULL), (1, 'src2', 0, 'c2', 'left')"},
    {1, kLast, "INSERT INTO hot_button_overlay_directive (slot_id, position, overlay_id, action) VALUES "
               "(1, 0, 'o1', 1), (2, 0, 'o2', 0), (2, 1, 'o1', 0)"},

    // Sequences placed with a tie on position; cues, lanes, directives, clips.
    {1, kLast, "INSERT INTO sequence (id, name, position) VALUES ('seq-b', 'B', 1), ('seq-a', 'A', 1), "
               "('seq-c', 'C', 0)"},
    {12, kLast, "UPDATE sequence SET fade_others = 1, let_fade = 1 WHERE id = 'seq-a'"},
    {1, kLast, "INSERT INTO sequence_target (sequence_id, position, canvas_id, section_role) "
               "VALUES ('seq-a', 0, 'c1', NULL)"},
    {1, kLast, "INSERT INTO sequence_bus (sequence_id, bus_id, position) VALUES ('seq-a', 'bus-a', 0)"},
    {1, kLast, "INSERT INTO cue (id, sequence_id, position, name) VALUES ('cue1', 'seq-a', 0, 'Walk-on'), "
               "('cue2', 'seq-a', 1, 'Goal')"},
    {1, kLast, "INSERT INTO cue_lane_mode (cue_id, lane_key, mode) VALUES ('cue1', 'c1', 'replace')"},
    {1, kLast, "INSERT INTO cue_overlay_directive (cue_id, position, overlay_id, action) VALUES "
               "('cue1', 0, 'o2', 1), ('cue2', 0, 'o1', 0)"},
    {1, kLast, "INSERT INTO clip (id, cue_id, position, kind, media_entry_id, cue_set_id, canvas_id, audio_selected) "
               "VALUES ('clip1', 'cue1', 0, 'video', 'm1', 'cs1', 'c1', 1), "
               "('clip2', 'cue1', 1, 'audio', 'm2', NULL, NULL, 0)"},
    {1, kLast, "INSERT INTO sequence_settings (id, default_fade_ms) VALUES (1, 800)"},

    // Rotations with a tie on position, items (one disabled before 0004).
    {1, kLast, "INSERT INTO rotation (id, name, canvas_id, position) VALUES ('rot-2', 'Two', 'c2', 0), "
               "('rot-1', 'One', 'c2', 0), ('rot-3', 'Three', NULL, 5)"},
    {1, 1, "INSERT INTO rotation_item (id, rotation_id, section_role, position, media_entry_id, duration_ms, enabled) "
           "VALUES ('ri1', 'rot-1', 'left', 0, 'm1', 6000, 0), ('ri2', 'rot-1', 'right', 1, 'm3', 8000, 1)"},
    {12, kLast, "INSERT INTO rotation_item (id, rotation_id, section_role, position, media_entry_id, duration_ms, "
                "coupled_render) VALUES ('ri1', 'rot-1', 'left', 0, 'm1', 6000, 0), "
                "('ri2', 'rot-1', 'right', 1, 'm3', 8000, 1)"},
    {12, kLast, "INSERT INTO rotation_item_coupling (item_id, section_role) VALUES ('ri2', 'left')"},
};

// What a migrated store holds, for the stores that started at a version
// between `fromStart` and `toStart`.
struct Expectation
{
    const char *what;
    int fromStart;
    int toStart;
    const char *sql;
    const char *rows;
};

// Whether a venue's last use is a UTC time stamp as SQLite writes it.
constexpr const char *kLastUsed = "SELECT id, last_used_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                                  "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' FROM venue ORDER BY id";

const Expectation kExpectations[] = {
    // 0009: entries whose sponsor exists become whole-clip ranges.
    {"0009 whole-clip sponsor ranges", 1, 8,
     "SELECT r.id, r.media_entry_id, r.in_ns, r.out_ns, r.label, s.sponsor_id FROM sponsor_range r "
     "LEFT JOIN sponsor_range_sponsor s ON s.range_id = r.id ORDER BY r.id, s.sponsor_id",
     "wc-m1,m1,0,NULL,,sp1|wc-m3,m3,0,NULL,,sp2"},
    {"sponsor ranges kept", 9, kLast,
     "SELECT r.id, r.media_entry_id, r.in_ns, r.out_ns, r.label, s.sponsor_id FROM sponsor_range r "
     "LEFT JOIN sponsor_range_sponsor s ON s.range_id = r.id ORDER BY r.id, s.sponsor_id",
     "r-half,m3,1000000000,5000000000,Halftime,sp1|r-half,m3,1000000000,5000000000,Halftime,sp2|wc-m1,m1,0,NULL,,sp1"},
    {"0009 sponsor_id gone", 1, kLast, "SELECT count(*) FROM pragma_table_info('media_entries') "
                                       "WHERE name = 'sponsor_id'", "0"},
    {"0011 playability starts unknown", 1, 10,
     "SELECT id, playback_path, playback_optimizable, optimize_state FROM media_entries WHERE id IN ('m1', 'm2') "
     "ORDER BY id", "m1,NULL,0,NULL|m2,NULL,0,NULL"},
    {"0012 stretch unknown for older plays", 1, 11,
     "SELECT id, pass, clip_length_ms, complete, end_reason FROM play_log", "pl1,1,NULL,NULL,NULL"},
    // 0014: only the venue in use then counts as used.
    {"0014 active venue stamped", 1, 13, kLastUsed, "v1,1|v2,NULL"},
    {"last use kept", 14, kLast, kLastUsed, "v1,NULL|v2,NULL"},
    {"0013 venue clock defaults", 1, 12, "SELECT id, clock_mode, clock_device_id FROM venue ORDER BY id",
     "v1,auto,|v2,auto,"},
    // 0017: sum of widths and tallest section (never under 1); none: 0 x 1.
    {"0017 cabinets from sections", 1, 16,
     "SELECT venue_id, output_id, cabinets_wide, cabinets_high FROM output_surface ORDER BY venue_id, output_id",
     "v1,s1,7,2|v1,s2,0,1|v2,s1,5,1"},
    {"cabinets kept", 17, kLast,
     "SELECT venue_id, output_id, cabinets_wide, cabinets_high FROM output_surface ORDER BY venue_id, output_id",
     "v1,s1,7,2|v1,s2,9,3|v2,s1,6,1"},
    {"0003 0018 canvases stay on and fit whole", 1, 17, "SELECT id, enabled, fit_mode FROM canvas ORDER BY id",
     "c1,1,1|c2,1,1"},
    {"canvas switches kept", 18, kLast, "SELECT id, enabled, fit_mode FROM canvas ORDER BY id", "c1,1,1|c2,0,2"},
    // 0022 and 0023, once: m:ss on clock-bound elements, transparent kinds 0/1.
    {"0022 0023 element formats and backgrounds", 1, 18,
     "SELECT id, clock_format, background_color FROM overlay_element ORDER BY id",
     "e1,m:ss,#00000000|e2,auto,#00000000|e3,auto,#000000|e4,auto,#00000000"},
    {"element formats and backgrounds kept", 23, kLast,
     "SELECT id, clock_format, background_color FROM overlay_element ORDER BY id",
     "e1,h:mm:ss,#000000|e2,auto,#112233|e3,auto,#000000|e4,auto,#445566|e5,auto,#00000000"},
    // 0025: one active match, named after the first two teams by position.
    {"0025 match without teams", 1, 19, "SELECT name, position, last_active_at FROM match", "Match 1,0,"},
    {"0025 match named after two teams", 20, kLast, "SELECT name, position, last_active_at FROM match",
     "Hosts – Visitors,0,"},
    {"0025 match active", 1, kLast,
     "SELECT count(*) FROM match m JOIN active_match a ON a.id = 1 AND a.match_id = m.id", "1"},
    {"0025 sport without a sport row", 1, 19, "SELECT sport, penalty_clock_key, period FROM match_sport",
     "none,game_clock,1"},
    {"0025 sport from the show", 20, kLast, "SELECT sport, penalty_clock_key, period FROM match_sport",
     "hockey,main,2"},
    {"0025 every owned row in the active match", 1, kLast,
     "SELECT (SELECT count(*) FROM overlay WHERE match_id = a.match_id), "
     "(SELECT count(*) FROM live_field WHERE match_id = a.match_id), "
     "(SELECT count(*) FROM live_clock WHERE match_id = a.match_id), "
     "(SELECT count(*) FROM match_sport WHERE match_id = a.match_id) FROM active_match a",
     "2,3,1,1"},
    {"0025 teams and stat defs in the active match", 20, kLast,
     "SELECT (SELECT count(*) FROM team WHERE match_id = a.match_id), "
     "(SELECT count(*) FROM stat_def WHERE match_id = a.match_id) FROM active_match a",
     "3,2"},
    {"0025 overlays keep their load order", 1, kLast, "SELECT id FROM overlay ORDER BY rowid", "o2|o1"},
    {"0025 new values start empty", 1, 24,
     "SELECT f.key, f.value, c.remaining_ms FROM live_field f LEFT JOIN live_clock c "
     "ON c.match_id = f.match_id AND c.field_key = f.key ORDER BY f.key",
     "game_clock,NULL,NULL|home_score,NULL,NULL|period,NULL,NULL"},
    {"0026 plays confirmed", 9, 25, "SELECT play_id, start_unconfirmed, stop_unconfirmed FROM play", "p1,0,0"},
    {"0027 directives name overlays", 1, 26,
     "SELECT 'hot', slot_id, position, overlay_id, group_id FROM hot_button_overlay_directive UNION ALL "
     "SELECT 'cue', cue_id, position, overlay_id, group_id FROM cue_overlay_directive ORDER BY 1, 2, 3",
     "cue,cue1,0,o2,NULL|cue,cue2,0,o1,NULL|hot,1,0,o1,NULL|hot,2,0,o2,NULL|hot,2,1,o1,NULL"},
    {"0027 overlays show defaults", 1, 26,
     "SELECT DISTINCT placement, in_style, in_duration_ms, out_same, out_style, out_duration_ms FROM overlay",
     "0,1,300,1,1,300"},
    {"0004 items lose enabled", 1, 3,
     "SELECT id, coupled_render, (SELECT count(*) FROM pragma_table_info('rotation_item') WHERE name = 'enabled') "
     "FROM rotation_item ORDER BY id", "ri1,0,0|ri2,0,0"},
    // 0029 and 0030: by position, then id; counters one past the largest.
    {"0029 sequences numbered", 1, kLast, "SELECT id, number FROM sequence ORDER BY number",
     "seq-c,1|seq-a,2|seq-b,3"},
    {"0029 sequence counter", 1, kLast, "SELECT id, next FROM sequence_number_counter", "1,4"},
    {"0030 buses numbered", 1, kLast, "SELECT id, number FROM bus ORDER BY number",
     "bus-c,1|bus-a,2|bus-b,3|bus-0,4"},
    {"0030 bus counter", 1, kLast, "SELECT id, next FROM bus_number_counter", "1,5"},
    {"0030 rotations numbered", 1, kLast, "SELECT id, number FROM rotation ORDER BY number",
     "rot-1,1|rot-2,2|rot-3,3"},
    {"0030 rotation counter", 1, kLast, "SELECT id, next FROM rotation_number_counter", "1,4"},
};

// Columns a migration after the start version rewrites on purpose: their old
// values are not expected to survive.
struct Rewrite
{
    const char *table;
    const char *column;
    int migration;
};

const Rewrite kRewrites[] = {
    {"overlay_element", "background_color", 23},
};

// The tables of a schema with their columns in order.
QMap<QString, QStringList> tableColumns(const QSqlDatabase &db, const QString &schema)
{
    QMap<QString, QStringList> tables;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT m.name, c.name FROM %1.sqlite_master m, pragma_table_info(m.name, '%1') c "
                              "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, c.cid")
                   .arg(schema));
    while (query.next())
        tables[query.value(0).toString()] << query.value(1).toString();
    return tables;
}

// The rows of a table on the given columns, sorted, values quoted the SQL
// way so that text, numbers, blobs and NULL stay apart.
QString sortedRows(const QSqlDatabase &db, const QString &schema, const QString &table, const QStringList &columns)
{
    QStringList values;
    QStringList order;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        values << QStringLiteral("quote(\"%1\")").arg(columns[i]);
        order << QString::number(i + 1);
    }
    return rowsText(db, QStringLiteral("SELECT %1 FROM %2.\"%3\" ORDER BY %4")
                            .arg(values.join(QStringLiteral(", ")), schema, table, order.join(QStringLiteral(", "))));
}

class ArenaUpgradeTest : public MigrationsTestBase, public ::testing::WithParamInterface<int>
{
};

TEST_P(ArenaUpgradeTest, ReachesTheNewStoreSchemaAndKeepsTheRows)
{
    const int start = GetParam();
    const QString fresh = freshDump(kArena, QStringLiteral("fresh.db"));
    ASSERT_FALSE(fresh.isEmpty());
    const QString file = path(QStringLiteral("arena.db"));
    ASSERT_EQ(migrate(file, copyMigrations(kArena, start, QStringLiteral("history"))), QString());

    {
        const auto db = StoreDatabase::open(file, QStringLiteral("seed"), path(QStringLiteral("history")), nullptr);
        ASSERT_TRUE(db);
        ASSERT_EQ(StoreDatabase::version(*db), start);
        for (const Seed &seed : kSeeds) {
            if (seed.from <= start && start <= seed.to) {
                ASSERT_EQ(execAll(*db, {QString::fromUtf8(seed.sql)}), QString());
            }
        }
    }
    StoreDatabase::close(QStringLiteral("seed"));
    const QString copy = path(QStringLiteral("before.db"));
    ASSERT_TRUE(QFile::copy(file, copy));

    MessageCapture capture;
    QString error;
    const auto db = StoreDatabase::open(file, QStringLiteral("arena"), kArena, &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(StoreDatabase::version(*db), kArenaLatest);
    EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    EXPECT_EQ(lineDiff(fresh, dumpSchema(*db)), QString());
    EXPECT_EQ(rowsText(*db, QStringLiteral("PRAGMA foreign_key_check")), QString());
    EXPECT_EQ(rowsText(*db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    // Every row survives on the columns both versions have, unless a later
    // migration rewrites a column on purpose.
    ASSERT_EQ(execAll(*db, {QStringLiteral("ATTACH DATABASE '%1' AS old").arg(copy)}), QString());
    const QMap<QString, QStringList> oldTables = tableColumns(*db, QStringLiteral("old"));
    const QMap<QString, QStringList> newTables = tableColumns(*db, QStringLiteral("main"));
    QStringList vanished;
    for (auto table = oldTables.cbegin(); table != oldTables.cend(); ++table) {
        if (!newTables.contains(table.key())) {
            vanished << table.key();
            continue;
        }
        QStringList kept;
        for (const QString &column : table.value()) {
            const bool rewritten = std::any_of(std::begin(kRewrites), std::end(kRewrites), [&](const Rewrite &r) {
                return table.key() == QLatin1String(r.table) && column == QLatin1String(r.column)
                       && start < r.migration;
            });
            if (!rewritten && newTables[table.key()].contains(column))
                kept << column;
        }
        EXPECT_EQ(sortedRows(*db, QStringLiteral("main"), table.key(), kept),
                  sortedRows(*db, QStringLiteral("old"), table.key(), kept))
            << table.key().toStdString() << " (" << kept.join(QStringLiteral(", ")).toStdString() << ")";
    }
    EXPECT_EQ(vanished, start >= 20 ? QStringList{QStringLiteral("show_sport")} : QStringList());
    ASSERT_EQ(execAll(*db, {QStringLiteral("DETACH DATABASE old")}), QString());

    for (const Expectation &e : kExpectations) {
        if (e.fromStart <= start && start <= e.toStart) {
            EXPECT_EQ(rowsText(*db, QString::fromUtf8(e.sql)), QString::fromUtf8(e.rows)) << e.what;
        }
    }
    const QString matchId = rowsText(*db, QStringLiteral("SELECT id FROM match"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(matchId).hasMatch())
        << matchId.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FromVersion, ArenaUpgradeTest, ::testing::Values(1, 12, 24),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Version" + std::to_string(info.param);
                         });

} // namespace
