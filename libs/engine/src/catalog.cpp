// The command catalogue.
//
// Sections:
//   1. row helpers (menu names, listing rows)
//   2. the rows written in this module, groups 1 to 17
//   3. the build: the family tables and the written groups in catalogue order
//   4. lookup and description
//
// The written rows carry every column; a row whose handler's family is not
// built yet has no handler and is left out of the finished list, as is every
// row of a family table that is not built yet. A family that lands fills in
// its handlers here and its table in step 3 below.

#include "wavelark/engine/catalog.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "../cmd/view_family.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_search.hpp"

namespace wavelark::engine {

std::optional<std::string_view> always_available(const Engine&) { return std::nullopt; }

// ---- 1. row helpers ---------------------------------------------------------

std::vector<std::string_view> CommandSpec::menu_names() const {
    constexpr std::string_view sep = " > ";
    std::vector<std::string_view> names;
    std::string_view rest = menu;
    while (!rest.empty()) {
        const auto at = rest.find(sep);
        names.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + sep.size());
    }
    return names;
}

std::string CommandSpec::menu_path() const {
    std::string path(menu);
    if (!path.empty()) path += " > ";
    path += title;
    return path;
}

Json CommandInfo::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["label"] = label;
    out["menu"] = menu;
    out["shortcut"] = shortcut ? Json(*shortcut) : Json(nullptr);
    out["params"] = params;
    out["enabled"] = enabled;
    out["disabled_reason"] = disabled_reason ? Json(*disabled_reason) : Json(nullptr);
    return out;
}

// ---- 2. the rows written in this module -------------------------------------
//
// Checks of other families that are not built yet are noted beside a null
// check; such rows have no handler yet either.

namespace {

// Group 1: view settings and zoom.
constexpr CommandSpec group1_rows[] = {
    {.shortcut = "Cmd+]", .name = "view.zoom_in", .title = "Zoom In", .args = "{}", .check = &always_available, .handler = &view_zoom_in, .view_only = true},
    {.shortcut = "Cmd+[", .name = "view.zoom_out", .title = "Zoom Out", .args = "{}", .check = &always_available, .handler = &view_zoom_out, .view_only = true},
    {.name = "view.zoom_by", .title = "Zoom By", .args = "{factor: >1 zooms in, x?: px into the timeline to hold (else the insertion point if on screen)}", .check = &always_available, .handler = &view_zoom_by, .view_only = true},
    {.name = "view.zoom_set", .title = "Set Zoom", .args = "{samples_per_px}", .check = &always_available, .handler = &view_zoom_set, .view_only = true},
    {.shortcut = "Cmd+Ctrl+1-5", .name = "view.zoom_preset", .title = "Zoom Preset", .args = "{preset: 1..5, store?: bool}", .check = &always_available, .handler = &view_zoom_preset, .view_only = true},
    {.shortcut = "Alt+F", .name = "view.zoom_to_selection", .title = "Zoom to Selection", .args = "{width_px?: 1200}", .check = &always_available, .handler = &view_zoom_to_selection, .view_only = true},
    {.shortcut = "Alt+A", .name = "view.zoom_fit", .title = "Fill Window With Session", .args = "{width_px?: 1200}", .check = &always_available, .handler = &view_zoom_fit, .view_only = true},
    {.name = "view.scroll", .title = "Scroll Timeline", .args = "{to?: position, by_px?: n}", .check = &always_available, .handler = &view_scroll, .view_only = true},
    {.shortcut = "Cmd+Alt+[ / ]", .name = "view.waveform_zoom", .title = "Waveform Zoom", .args = "{factor?: 2 | value}", .check = &always_available, .handler = &view_waveform_zoom, .view_only = true},
    {.name = "view.ruler", .title = "Rulers", .menu = "View > Rulers", .args = "{ruler: bars_beats|min_secs|timecode|feet_frames|samples|tempo|meter|markers|key|chords, visible?: bool}", .check = &always_available, .handler = &view_ruler, .journal = true},
    {.name = "view.main_counter", .title = "Main Counter", .menu = "View > Main Counter", .args = "{format: bars_beats|min_secs|timecode|feet_frames|samples}", .check = &always_available, .handler = &view_main_counter, .journal = true},
    {.name = "view.sub_counter", .title = "Sub Counter", .args = "{format?: … | null}", .check = &always_available, .handler = &view_sub_counter, .journal = true},
    {.name = "view.grid", .title = "Grid Value", .args = "{value: '1/16' | '1 bar' | '1/8t' | '1/4.' | {seconds} | {frames} | {samples}, lines?: bool}", .check = &always_available, .handler = &view_grid, .journal = true},
    {.name = "view.grid_lines", .title = "Show Grid Lines", .args = "{value?: bool}", .check = &always_available, .handler = &view_grid_lines, .journal = true},
    {.name = "view.nudge", .title = "Nudge Value", .args = "{value: like grid}", .check = &always_available, .handler = &view_nudge, .journal = true},
};

// Group 2: tempo, meter, MIDI events and memory locations.
constexpr CommandSpec group2_rows[] = {
    {.name = "event.tempo", .title = "Tempo Change", .args = "{bpm, at?: position (default session start)}", .check = &always_available, .handler = &event_tempo, .journal = true, .undoable = true},
    {.name = "event.tempo_remove", .title = "Remove Tempo Change", .args = "{at}", .check = &always_available, .handler = &event_tempo_remove, .journal = true, .undoable = true},
    {.name = "event.meter", .title = "Change Meter...", .menu = "Event > Time Operations", .args = "{numerator, denominator, at?: position}", .check = &always_available, .handler = &event_meter, .journal = true, .undoable = true},
    {.name = "event.tempo_scale", .title = "Scale...", .menu = "Event > Tempo Operations", .args = "{factor}", .check = &always_available, .handler = &event_tempo_scale, .journal = true, .undoable = true},
    {.name = "event.tempo_constant", .title = "Constant...", .menu = "Event > Tempo Operations", .args = "{bpm, start?, end?}", .check = &always_available, .handler = &event_tempo, .journal = true, .undoable = true},
    {.name = "event.insert_time", .title = "Insert Time...", .menu = "Event > Time Operations", .args = "{start?, length | end}", .check = &needs_tracks, .handler = &event_insert_time, .journal = true, .undoable = true},
    {.name = "event.cut_time", .title = "Cut Time...", .menu = "Event > Time Operations", .args = "{start?, end?}", .check = &needs_tracks, .handler = &event_cut_time, .journal = true, .undoable = true},
    {.shortcut = "Alt+0", .name = "event.quantize", .title = "Quantize...", .menu = "Event > MIDI Operations", .args = "{grid?: 1/16 | ticks, strength?: 100, swing?: 0, clips?}", .check = &needs_selection, .handler = &event_quantize, .journal = true, .undoable = true},
    {.shortcut = "Alt+T", .name = "event.transpose", .title = "Transpose...", .menu = "Event > MIDI Operations", .args = "{semitones, clips?}", .check = &needs_selection, .handler = &event_transpose, .journal = true, .undoable = true},
    {.name = "event.change_velocity", .title = "Change Velocity...", .menu = "Event > MIDI Operations", .args = "{set?|add?|scale?|min?,max?, clips?}", .check = &needs_selection, .handler = &event_change_velocity, .journal = true, .undoable = true},
    {.shortcut = "Alt+P", .name = "event.change_duration", .title = "Change Duration...", .menu = "Event > MIDI Operations", .args = "{set?|add?|scale?|legato?: gap, clips?}", .check = &needs_selection, .handler = &event_change_duration, .journal = true, .undoable = true},
    {.name = "event.remove_duplicate_notes", .title = "Remove Duplicate Notes", .menu = "Event", .args = "{clips?}", .check = &needs_selection, .handler = &event_remove_duplicate_notes, .journal = true, .undoable = true},
    {.name = "event.add_key_change", .title = "Add Key Change...", .menu = "Event", .args = "{key: 'C major', at?}", .check = &always_available, .handler = &event_add_key_change, .journal = true, .undoable = true},
    {.name = "event.renumber_bars", .title = "Renumber Bars...", .menu = "Event", .args = "{}", .check = &always_available, .handler = &event_renumber_bars, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Shift+.", .name = "event.all_notes_off", .title = "All MIDI Notes Off", .menu = "Event", .args = "{}", .check = &always_available, .handler = &event_all_notes_off, .journal = true, .undoable = true},
    {.name = "event.midi_note", .title = "Add MIDI Note", .args = "{clip, pitch, start_ticks, length_ticks, velocity?: 100}", .check = &needs_selection, .handler = &event_midi_note, .journal = true, .undoable = true},
    {.shortcut = "Enter", .name = "markers.add", .title = "New Memory Location", .args = "{name?, at?, start?, end?, kind?: marker|selection|none, ruler?: 1..5}", .check = &always_available, .handler = &markers_add, .journal = true, .undoable = true},
    {.name = "markers.delete", .title = "Delete Memory Location", .args = "{number | id}", .check = &always_available, .handler = &markers_delete, .journal = true, .undoable = true},
    {.name = "markers.edit", .title = "Edit Memory Location", .args = "{number | id, name?, comments?, at?, color?}", .check = &always_available, .handler = &markers_edit, .journal = true, .undoable = true},
    {.shortcut = "Period + n + Period", .name = "markers.recall", .title = "Recall Memory Location", .args = "{number}", .check = &always_available, .handler = &markers_recall, .journal = true},
    {.name = "markers.next", .title = "Go to Next Marker", .args = "{}", .check = &always_available, .handler = &markers_next, .journal = true},
    {.name = "markers.previous", .title = "Go to Previous Marker", .args = "{}", .check = &always_available, .handler = &markers_previous, .journal = true},
};

// Group 3: mixer and automation.
constexpr CommandSpec group3_rows[] = {
    {.name = "mix.volume", .title = "Set Volume", .args = "{tracks?, db: -144..12 | delta_db}", .check = &needs_selection, .handler = &mix_volume, .journal = true, .undoable = true},
    {.name = "mix.pan", .title = "Set Pan", .args = "{tracks?, pan: -1..1, index?: 0|1}", .check = &needs_selection, .handler = &mix_pan, .journal = true, .undoable = true},
    {.shortcut = "Shift+M", .name = "mix.mute", .title = "Mute", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_mute, .journal = true, .undoable = true},
    {.shortcut = "Shift+S", .name = "mix.solo", .title = "Solo", .args = "{tracks?, value?: bool, exclusive?: bool}", .check = &needs_selection, .handler = &mix_solo, .journal = true, .undoable = true},
    {.name = "mix.solo_safe", .title = "Solo Safe", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_solo_safe, .journal = true, .undoable = true},
    {.name = "mix.clear_solos", .title = "Clear All Solos", .args = "{}", .check = &always_available, .handler = &mix_clear_solos, .journal = true, .undoable = true},
    {.name = "mix.clear_mutes", .title = "Clear All Mutes", .args = "{}", .check = &always_available, .handler = &mix_clear_mutes, .journal = true, .undoable = true},
    {.shortcut = "Shift+R", .name = "mix.record_arm", .title = "Record Enable", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_record_arm, .journal = true, .undoable = true},
    {.shortcut = "Shift+I", .name = "mix.input_monitor", .title = "Input Monitoring", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_input_monitor, .journal = true, .undoable = true},
    {.name = "mix.phase_invert", .title = "Phase Invert", .args = "{tracks?, value?: bool}", .check = &needs_selection, .handler = &mix_phase_invert, .journal = true, .undoable = true},
    {.name = "mix.trim", .title = "Input Trim", .args = "{tracks?, db}", .check = &needs_selection, .handler = &mix_trim, .journal = true, .undoable = true},
    {.name = "mix.automation_mode", .title = "Automation Mode", .args = "{tracks?, mode: off|read|touch|latch|touch/latch|write|trim}", .check = &needs_selection, .handler = &mix_automation_mode, .journal = true, .undoable = true},
    {.name = "mix.insert", .title = "Insert Plugin", .args = "{track?, slot?: 0..9 | a..j, plugin: id, params?: {id: value}}", .check = &needs_selection, .handler = &mix_insert, .journal = true, .undoable = true},
    {.name = "mix.insert_remove", .title = "Remove Insert", .args = "{track?, slot}", .check = &needs_selection, .handler = &mix_insert_remove, .journal = true, .undoable = true},
    {.name = "mix.insert_bypass", .title = "Bypass Insert", .args = "{track?, slot, value?: bool}", .check = &needs_selection, .handler = &mix_insert_bypass, .journal = true, .undoable = true},
    {.name = "mix.insert_param", .title = "Set Plugin Parameter", .args = "{track?, slot, param, value}", .check = &needs_selection, .handler = &mix_insert_param, .journal = true, .undoable = true},
    {.name = "mix.insert_params", .title = "Set Plugin Parameters", .args = "{track?, slot, params: {id: value}, preset?: name}", .check = &needs_selection, .handler = &mix_insert_params, .journal = true, .undoable = true},
    {.name = "mix.insert_move", .title = "Move Insert", .args = "{track?, from, to}", .check = &needs_selection, .handler = &mix_insert_move, .journal = true, .undoable = true},
    {.name = "mix.send", .title = "Assign Send", .args = "{track?, slot?: 0..9|a..j, bus: name, level_db?: 0 (kept when re-targeting), pre_fader?: false}", .check = &needs_selection, .handler = &mix_send, .journal = true, .undoable = true},
    {.name = "mix.send_remove", .title = "Remove Send", .args = "{track?, slot}", .check = &needs_selection, .handler = &mix_send_remove, .journal = true, .undoable = true},
    {.name = "mix.send_level", .title = "Send Level", .args = "{track?, slot, db?, pan?, mute?, pre_fader?}", .check = &needs_selection, .handler = &mix_send_level, .journal = true, .undoable = true},
    {.name = "mix.new_bus", .title = "New Bus", .args = "{name, format?: stereo}", .check = &always_available, .handler = &mix_new_bus, .journal = true, .undoable = true},
    {.name = "automation.set_point", .title = "Add Automation Breakpoint", .args = "{track?, param: volume|pan|mute|send_a_level|plugin:a:<id>, at, value, from?}", .check = &needs_selection, .handler = &automation_set_point, .journal = true, .undoable = true},
    {.name = "automation.write_range", .title = "Write Automation", .args = "{track?, param, start?, end?, value}", .check = &needs_selection, .handler = &automation_write_range, .journal = true, .undoable = true},
    {.name = "automation.clear", .title = "Clear Automation", .args = "{track?, param?, start?, end?}", .check = &needs_selection, .handler = &automation_clear, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+T", .name = "automation.thin", .title = "Thin", .menu = "Edit > Automation", .args = "{tracks?, tolerance?: 0.1}", .check = &needs_selection, .handler = &automation_thin, .journal = true, .undoable = true},
    {.name = "automation.thin_all", .title = "Thin All", .menu = "Edit > Automation", .args = "{tolerance?: 0.1}", .check = &needs_tracks, .handler = &automation_thin_all, .journal = true, .undoable = true},
    {.shortcut = "Cmd+/", .name = "automation.write_to_current", .title = "Write to Current", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_write_to_current, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+/", .name = "automation.write_to_all", .title = "Write to All Enabled", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_write_to_all, .journal = true, .undoable = true},
    {.name = "automation.volume_to_clip_gain", .title = "Convert Volume Automation to Clip Gain", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_volume_to_clip_gain, .journal = true, .undoable = true},
    {.name = "automation.clip_gain_to_volume", .title = "Convert Clip Gain to Volume Automation", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_clip_gain_to_volume, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+H", .name = "automation.copy_to_send", .title = "Copy to Send...", .menu = "Edit > Automation", .args = "{tracks?, send: slot}", .check = &needs_selection, .handler = &automation_copy_to_send, .journal = true, .undoable = true},
};

// Group 4: audio health.
constexpr CommandSpec group4_rows[] = {
    {.name = "session.audio_health", .title = "Session Audio Health", .args = "{}; checks all audio clips, including inactive playlists; no filesystem or signal analysis", .check = &always_available, .handler = &session_audio_health},
};

// Group 5: offline processing.
constexpr CommandSpec group5_rows[] = {
    {.name = "darurovido.process", .title = "DarurOvido Process", .args = "{process: <plugin id> | normalize | reverse | invert | gain | duplicate | time_stretch | pitch_shift | varispeed | signal_generator, params?: {..}, clips?}", .check = &needs_selection, .handler = &darurovido_process_command, .journal = true, .undoable = true},
};

// Group 6: audio to MIDI.
constexpr CommandSpec group6_rows[] = {
    {.name = "edit.copy_audio_as_midi", .title = "Audio as MIDI", .menu = "Edit > Copy Special", .args = "{track?, start?, end?} — monophonic pitch tracking of the selected audio", .check = &needs_edit_selection, .handler = &edit_copy_audio_as_midi, .journal = true},
};

// Group 7: clearing clips and files.
constexpr CommandSpec group7_rows[] = {
    {.shortcut = "Cmd+Shift+B", .name = "clip.clear", .title = "Clear Clips", .args = "{clips?: [id], sources?: [id], with_clips?: bool} — removes clips and audio files from the session (files stay on disk); default: the Clip List selection. A file still used on the timeline needs `with_clips: true`, which removes those clips too", .check = &has_clip_list_selection, .handler = &clear_clips, .journal = true, .undoable = true},
};

// Group 8: CLAP plug-in list.
constexpr CommandSpec group8_rows[] = {
    {.name = "engine.clap_plugins", .title = "List CLAP Plugins", .args = "{rescan?: bool} → [{id: \"clap:…\", plugin_id, name, vendor, version, description, features, category, is_instrument, path}]", .check = &always_available, .handler = &engine_clap_plugins},
};

// Group 9: VST3 plug-in list.
constexpr CommandSpec group9_rows[] = {
    {.name = "engine.vst3_plugins", .title = "List VST3 Plugins", .args = "{rescan?: bool} → [{id: \"vst3:<class id hex>\", class_id, name, vendor, version, sdk_version, sub_categories, category, is_instrument, path}]", .check = &always_available, .handler = &engine_vst3_plugins},
};

// Group 10: surround panning and main format.
constexpr CommandSpec group10_rows[] = {
    {.name = "mix.surround_pan", .title = "Set Surround Pan", .args = "{tracks?, x?: -1..1 (left..right), y?: -1..1 (back..front), z?: 0..1 (height), divergence?: 0..1, center?: 0..100, lfe_db?: -144..12, clear?: bool}", .check = &needs_selection, .handler = &mix_surround_pan, .journal = true, .undoable = true},
    {.name = "mix.send_surround_pan", .title = "Set Send Surround Pan", .args = "{track?, slot: 0..9|a..j, x?, y?, z?, divergence?, center?, lfe_db?, clear?: bool}", .check = &needs_selection, .handler = &mix_send_surround_pan, .journal = true, .undoable = true},
    {.name = "setup.main_format", .title = "Main Output Format", .args = "{format: stereo|LCR|Quad|5.0|5.1|6.1|7.0|7.1|7.1.2|5.1.4|7.1.4|9.1.6|1st Order Ambisonics…}", .check = &always_available, .handler = &setup_main_format, .journal = true, .undoable = true},
};

// Group 11: plug-in state.
constexpr CommandSpec group11_rows[] = {
    {.name = "mix.insert_state", .title = "Store Plugin State", .args = "{track, slot: 0..9 | \"a\"..\"j\" | \"instrument\", state: base64 | null} → {bytes}. Not undoable and not journaled (states can be large).", .check = &needs_tracks, .handler = &mix_insert_state},
};

// Group 12: instruments.
constexpr CommandSpec group12_rows[] = {
    {.name = "mix.instrument", .title = "Set Instrument", .args = "{track?, plugin: id} — an instrument track's instrument: built-in, `clap:`, `vst3:` or `au:` id", .check = &needs_selection, .handler = &mix_instrument, .journal = true, .undoable = true},
    {.name = "mix.instrument_param", .title = "Set Instrument Parameter", .args = "{track?, param, value}: one parameter of an instrument track's built-in instrument (clamped into range)", .check = &needs_selection, .handler = &mix_instrument_param, .journal = true, .undoable = true},
};

// Group 13: sampler.
constexpr CommandSpec group13_rows[] = {
    {.name = "mix.sampler_load", .title = "Load Sampler Sample", .args = "{track?, path, params?: {root_note, key_low, key_high, attack, loop_mode, …}}: an instrument track plays the file through the built-in Sampler (made its instrument if it is not already) → {track, source, name, frames, channels, sample_rate}", .check = &needs_selection, .handler = &mix_sampler_load, .journal = true, .undoable = true},
    {.name = "mix.sampler_clear", .title = "Clear Sampler Sample", .args = "{track?}: the track's Sampler stops playing its sample", .check = &needs_selection, .handler = &mix_sampler_clear, .journal = true, .undoable = true},
};

// Group 14: noise print.
constexpr CommandSpec group14_rows[] = {
    {.name = "qel.noise_print.capture", .title = "Capture Noise Print", .menu = "DarurOvido > Noise Reduction / Restoration", .args = "{track?, start?, end? (samples)}: the noise print of noise-only audio (default: the edit selection on the selected tracks, else the first selected clip), stored in the session for Noise Reduction; Noise Reduction inserts take it too", .check = &needs_selection, .handler = &capture_noise_print_command, .journal = true, .undoable = true},
};

// Group 15: silence deletion.
constexpr CommandSpec group15_rows[] = {
    {.name = "qel.delete_silence", .title = "Delete Silence...", .menu = "Edit", .args = "{tracks?: speech tracks (default: the selected tracks, else every audio track), cut?: linked|all|[track] (default linked: the speech tracks and their edit groups), start?, end? (default: the selection, else the whole session), threshold_db?: -45, min_silence_ms?: 600, keep_pause_ms?: 300, margin_ms?: 40, min_sound_ms?: 25, crossfade_ms?: 10, preview?: false (only report the cuts), overview?: n (preview: n levels for a strip)}", .check = &always_available, .handler = &delete_silence_command, .journal = true, .undoable = true},
};

// Group 16: effect chains and presets.
constexpr CommandSpec group16_rows[] = {
    {.name = "qel.chain_apply", .title = "Apply Effect Chain...", .menu = "Track", .args = "{chain: podcast-voice|voice-over, tracks?, replace?: false (true: clear the inserts first)}", .check = &always_available, .handler = &chain_apply_command, .journal = true, .undoable = true},
    {.name = "qel.presets", .title = "Velm Presets", .args = "{} — effect chains, session templates and export presets", .check = &always_available, .handler = &presets_command},
};

// Group 17: Audition import and media relink.
constexpr CommandSpec group17_rows[] = {
    {.name = "file.import_sesx", .title = "Audition Session...", .menu = "File > Import", .args = "{path: .sesx, at?: position (default 0)} — adds the Adobe Audition session's tracks, clips, buses and markers to this session; the import report lists what is approximate or not imported", .check = &always_available, .handler = &import_sesx_command, .journal = true, .undoable = true},
    {.name = "qel.relink_media", .title = "Relink Missing Media...", .menu = "File", .args = "{dir: folder to search (with its subfolders)} — finds the session's missing audio files by file name, length and channels", .check = &missing_media_check, .handler = &relink_media_command, .journal = true, .undoable = true},
};

// ---- 3. the build -------------------------------------------------------------

// The steps in catalogue order. A family table that is not built yet is an
// empty span.
std::vector<std::span<const CommandSpec>> catalog_steps() {
    return {
        file_commands(),             // 1. file_commands
        waveform_commands(),         // 2. waveform_commands
        edit_commands(),             // 3. edit_commands
        edit_more_commands(),        // 4. edit_more_commands
        group1_rows,                 // 5. view settings and zoom
        track_commands(),            // 6. track_commands
        clip_commands(),             // 7. clip_commands
        group2_rows,                 // 8. tempo, meter, MIDI events, memory locations
        group3_rows,                 // 9. mixer and automation
        options_commands(),          // 10. options_commands
        transport_commands(),        // 11. transport_commands
        query_commands(),            // 12. query_commands
        group4_rows,                 // 13. audio health,
        group5_rows,                 //     offline processing,
        group6_rows,                 //     audio to MIDI
        midi_commands(),             // 14. midi_commands
        view_toggle_commands(),      // 15. view_toggle_commands
        track_more_commands(),       // 16. track_more_commands
        clip_more_commands(),        // 17. clip_more_commands
        group7_rows,                 // 18. clearing clips and files
        event_more_commands(),       // 19. event_more_commands
        setup_commands(),            // 20. setup_commands
        group8_rows,                 // 21. CLAP list,
        group9_rows,                 //     VST3 list,
        group10_rows,                //     surround,
        group11_rows,                //     plug-in state,
        group12_rows,                //     instruments,
        group13_rows,                //     sampler
        video_commands(),            // 22. video_commands
        group14_rows,                // 23. noise print,
        group15_rows,                //     silence deletion,
        group16_rows,                //     effect chains and presets,
        group17_rows,                //     Audition import and relink
    };
}

std::vector<CommandSpec> build_catalog() {
    std::vector<CommandSpec> rows;
    for (std::span<const CommandSpec> step : catalog_steps())
        for (const CommandSpec& row : step)
            if (row.handler) rows.push_back(row);
    return rows;
}

}  // namespace

std::span<const CommandSpec> command_catalog() {
    // A function-local static is built once under the language's own
    // once-only guard; afterwards it is only read.
    static const std::vector<CommandSpec> catalog = build_catalog();
    return catalog;
}

// ---- 4. lookup and description --------------------------------------------------

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& spec : command_catalog())
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return nullptr;
}

CommandInfo command_info(const CommandSpec& spec, const Engine& engine) {
    const std::optional<std::string_view> reason = spec.check ? spec.check(engine) : std::nullopt;
    CommandInfo info;
    info.id = spec.name;
    info.label = spec.title;
    for (std::string_view name : spec.menu_names()) info.menu.emplace_back(name);
    if (spec.has_shortcut()) info.shortcut = std::string(spec.shortcut);
    info.params = spec.args;
    info.enabled = !reason;
    if (reason) info.disabled_reason = std::string(*reason);
    return info;
}

}  // namespace wavelark::engine
