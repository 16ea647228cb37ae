// The display toggle table: flag toggles, exclusive choices and groups of the
// edit state's flag set, the extra rulers and the flag listing. One row per
// command, each naming its operation and key; one handler serves them all.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "family_utilities.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::engine {

namespace {

// Selects the branch taken in view_table_command. Toggle and Choose read the row's key as a flag,
// Ruler reads it as a ruler name, and AllOn and AllOff read it as the name of a flag group. The
// other four work on fixed lists or on the arguments and have an empty key.
enum class Op { Toggle, Choose, AllOn, AllOff, Ruler, AllMarkerRulers, AllRulers, MinimalRulers, Listing };

// Joins the command's public description to what the shared handler needs to run it. Only the row
// part leaves this module, through view_toggle_commands; op and key are found again by command
// name when the command runs.
struct ViewRow {
    CommandSpec row;
    Op op;
    // The flag, the ruler, or for AllOn and AllOff "columns" or "sends".
    std::string_view key;
};

// The flags that view.edit_all and view.edit_minimal set together. A column with a toggle row of
// its own but no entry here would be left alone by both commands. The track number belongs to the
// group even though its toggle sits directly in the View menu.
constexpr std::string_view edit_columns[] = {
    "edit_view.comments",      "edit_view.mic_preamps",          "edit_view.instruments", "edit_view.inserts_ae",
    "edit_view.inserts_fj",    "edit_view.sends_ae",             "edit_view.sends_fj",    "edit_view.io",
    "edit_view.object",        "edit_view.realtime_properties", "edit_view.track_color", "edit_view.marker_controls",
    "edit_view.pinned_tracks", "edit_view.track_number",
};
// The flags behind view.expanded_sends_all and view.expanded_sends_none, one for each single-send
// toggle row below.
constexpr std::string_view expanded_sends[] = {
    "expanded_send.a", "expanded_send.b", "expanded_send.c", "expanded_send.d", "expanded_send.e",
    "expanded_send.f", "expanded_send.g", "expanded_send.h", "expanded_send.i", "expanded_send.j",
};
// Alternatives of which one is chosen at a time. "No Time" has a flag key of its own, so it is
// picked like the other three and not by clearing them.
constexpr std::string_view clip_times[] = {"view.clip.time.current", "view.clip.time.original",
                                           "view.clip.time.user", "view.clip.time.none"};
// Only these two exclude each other. The rectified, outlines and overlapped crossfades flags share
// the "waveform." prefix but are independent toggles, so they must stay out of this list.
constexpr std::string_view waveform_kinds[] = {"waveform.peak", "waveform.power"};
// The rulers that view.ruler_all_markers shows or hides as one. The plain "markers" ruler is among
// them, although its own show and hide command is view.ruler and not a row of this table.
constexpr std::string_view marker_rulers[] = {"markers", "markers2", "markers3", "markers4", "markers5"};
// Copied into the session as it stands by view.ruler_all, without a sort, so the order written
// here is the order the rulers get. A ruler missing from this list would be removed by that
// command, since the old list is replaced.
constexpr std::string_view all_rulers[] = {"bars_beats", "min_secs", "timecode", "timecode2", "feet_frames",
                                           "samples",    "tempo",    "meter",    "key",       "chords",
                                           "markers",    "markers2", "markers3", "markers4",  "markers5"};

// Declared ahead of the table because the two refer to each other: each row stores this function's
// address, and its body searches the rows.
CommandResult view_table_command(Engine& engine, const Json& args, const CommandSpec& spec);

// Names must be unique, since the handler acts on the first row whose name matches. The key can't
// be derived from the name and has to be written out: view.edit_io switches "edit_view.io", and
// view.track_number switches "edit_view.track_number". The last row only reads state and is the
// one row with journal off. No row sets a check, so each keeps the default of CommandSpec.
constexpr ViewRow view_rows[] = {
    {{.name = "view.edit_comments", .title = "Comments", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.comments"},
    {{.name = "view.edit_mic_preamps", .title = "Mic Preamps", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.mic_preamps"},
    {{.name = "view.edit_instruments", .title = "Instruments", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.instruments"},
    {{.name = "view.edit_inserts_ae", .title = "Inserts A-E", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.inserts_ae"},
    {{.name = "view.edit_inserts_fj", .title = "Inserts F-J", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.inserts_fj"},
    {{.name = "view.edit_sends_ae", .title = "Sends A-E", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.sends_ae"},
    {{.name = "view.edit_sends_fj", .title = "Sends F-J", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.sends_fj"},
    {{.name = "view.edit_io", .title = "I/O", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.io"},
    {{.name = "view.edit_object", .title = "Object", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.object"},
    {{.name = "view.edit_realtime_properties", .title = "Real-Time Properties", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.realtime_properties"},
    {{.name = "view.edit_track_color", .title = "Track Color", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.track_color"},
    {{.name = "view.edit_marker_controls", .title = "Marker Controls", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.marker_controls"},
    {{.name = "view.edit_pinned_tracks", .title = "Pinned Tracks", .menu = "View > Edit Window Views", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.pinned_tracks"},
    {{.name = "view.edit_all", .title = "All", .menu = "View > Edit Window Views", .args = "{} — shows every Edit window column", .handler = &view_table_command, .journal = true}, Op::AllOn, "columns"},
    {{.name = "view.edit_minimal", .title = "Minimal", .menu = "View > Edit Window Views", .args = "{} — hides every optional Edit window column", .handler = &view_table_command, .journal = true}, Op::AllOff, "columns"},
    {{.name = "view.ruler_timecode2", .title = "Timecode 2", .menu = "View > Rulers", .args = "{visible?: bool}", .handler = &view_table_command, .journal = true}, Op::Ruler, "timecode2"},
    {{.name = "view.ruler_markers2", .title = "Markers 2", .menu = "View > Rulers", .args = "{visible?: bool}", .handler = &view_table_command, .journal = true}, Op::Ruler, "markers2"},
    {{.name = "view.ruler_markers3", .title = "Markers 3", .menu = "View > Rulers", .args = "{visible?: bool}", .handler = &view_table_command, .journal = true}, Op::Ruler, "markers3"},
    {{.name = "view.ruler_markers4", .title = "Markers 4", .menu = "View > Rulers", .args = "{visible?: bool}", .handler = &view_table_command, .journal = true}, Op::Ruler, "markers4"},
    {{.name = "view.ruler_markers5", .title = "Markers 5", .menu = "View > Rulers", .args = "{visible?: bool}", .handler = &view_table_command, .journal = true}, Op::Ruler, "markers5"},
    {{.name = "view.ruler_all_markers", .title = "All Marker Rulers", .menu = "View > Rulers", .args = "{visible?: bool} — shows (or hides) all five marker rulers", .handler = &view_table_command, .journal = true}, Op::AllMarkerRulers, ""},
    {{.name = "view.ruler_all", .title = "All", .menu = "View > Rulers", .args = "{} — shows every ruler", .handler = &view_table_command, .journal = true}, Op::AllRulers, ""},
    {{.name = "view.ruler_minimal", .title = "Minimal", .menu = "View > Rulers", .args = "{} — only the main time ruler and markers", .handler = &view_table_command, .journal = true}, Op::MinimalRulers, ""},
    {{.name = "view.ruler_tempo_editor", .title = "Tempo Editor", .menu = "View > Rulers > Tempo", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.ruler.tempo_editor"},
    {{.name = "view.ruler_key_staff", .title = "Key Signature Staff", .menu = "View > Rulers > Key Signature", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.ruler.key_staff"},
    {{.name = "view.marker_track_lane", .title = "Track Lane", .menu = "View > Marker Displays", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.marker.track_lane"},
    {{.name = "view.marker_ruler_lines", .title = "Ruler Lines", .menu = "View > Marker Displays", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.marker.ruler_lines"},
    {{.name = "view.marker_folder_lines", .title = "Folder Lines", .menu = "View > Marker Displays", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.marker.folder_lines"},
    {{.name = "view.marker_ruler_lane_color", .title = "Ruler Lane Color", .menu = "View > Marker Displays", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.marker.ruler_lane_color"},
    {{.name = "view.marker_track_lane_color", .title = "Track Lane Color", .menu = "View > Marker Displays", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.marker.track_lane_color"},
    {{.name = "view.midi_input_display", .title = "MIDI Input Display", .menu = "View > Other Displays", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.midi_input_display"},
    {{.name = "view.midi_editor_clip_effects", .title = "Clip Effects", .menu = "View > Other Displays > Lower Dock > MIDI Editor", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.lower_dock.midi_editor.clip_effects"},
    {{.name = "view.clip_sync_point", .title = "Sync Point", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.sync_point"},
    {{.name = "view.clip_processing_state", .title = "Processing State", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.processing_state"},
    {{.name = "view.clip_name", .title = "Name", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.name"},
    {{.name = "view.clip_channel_name", .title = "Channel Name", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.channel_name"},
    {{.name = "view.clip_scene_take", .title = "Scene And Take", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.scene_take"},
    {{.name = "view.clip_rating", .title = "Rating", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.rating"},
    {{.name = "view.clip_overlap_shadows", .title = "Overlap Shadows", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.overlap_shadows"},
    {{.name = "view.clip_transparency", .title = "Transparency", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.transparency"},
    {{.name = "view.clip_overwrite_indicator", .title = "Overwrite Indicator", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.overwrite_indicator"},
    {{.name = "view.clip_copy_move_indicators", .title = "Copy/Move Indicators", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.copy_move_indicators"},
    {{.name = "view.clip_gain_line", .title = "Clip Gain Line", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.gain_line"},
    {{.name = "view.clip_gain_info", .title = "Clip Gain Info", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.gain_info"},
    {{.name = "view.clip_effects_status", .title = "Clip Effects Status", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.effects_status"},
    {{.name = "view.clip_ara_note_overlay", .title = "ARA Note Overlay", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.ara_note_overlay"},
    {{.name = "view.clip_time_current", .title = "Current Time", .menu = "View > Clip", .args = "{}", .handler = &view_table_command, .journal = true}, Op::Choose, "view.clip.time.current"},
    {{.name = "view.clip_time_original", .title = "Original Time Stamp", .menu = "View > Clip", .args = "{}", .handler = &view_table_command, .journal = true}, Op::Choose, "view.clip.time.original"},
    {{.name = "view.clip_time_user", .title = "User Time Stamp", .menu = "View > Clip", .args = "{}", .handler = &view_table_command, .journal = true}, Op::Choose, "view.clip.time.user"},
    {{.name = "view.clip_time_none", .title = "No Time", .menu = "View > Clip", .args = "{}", .handler = &view_table_command, .journal = true}, Op::Choose, "view.clip.time.none"},
    {{.name = "view.clip_all_channels", .title = "Display on All Channels", .menu = "View > Clip", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.clip.all_channels"},
    {{.name = "view.waveform_peak", .title = "Peak", .menu = "View > Waveforms", .args = "{}", .handler = &view_table_command, .journal = true}, Op::Choose, "waveform.peak"},
    {{.name = "view.waveform_power", .title = "Power", .menu = "View > Waveforms", .args = "{}", .handler = &view_table_command, .journal = true}, Op::Choose, "waveform.power"},
    {{.name = "view.waveform_rectified", .title = "Rectified", .menu = "View > Waveforms", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "waveform.rectified"},
    {{.name = "view.waveform_outlines", .title = "Outlines", .menu = "View > Waveforms", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "waveform.outlines"},
    {{.name = "view.waveform_overlapped_crossfades", .title = "Overlapped Crossfades", .menu = "View > Waveforms", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "waveform.overlapped_crossfades"},
    {{.name = "view.automation_trim_playlist", .title = "Trim Playlist", .menu = "View > Automation", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.automation.trim_playlist"},
    {{.name = "view.automation_composite_playlist", .title = "Composite Playlist", .menu = "View > Automation", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.automation.composite_playlist"},
    {{.name = "view.expanded_sends_all", .title = "All", .menu = "View > Expanded Sends", .args = "{} — expands every send in the sends view", .handler = &view_table_command, .journal = true}, Op::AllOn, "sends"},
    {{.name = "view.expanded_sends_none", .title = "None", .menu = "View > Expanded Sends", .args = "{}", .handler = &view_table_command, .journal = true}, Op::AllOff, "sends"},
    {{.name = "view.expanded_send_a", .title = "Send A", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.a"},
    {{.name = "view.expanded_send_b", .title = "Send B", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.b"},
    {{.name = "view.expanded_send_c", .title = "Send C", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.c"},
    {{.name = "view.expanded_send_d", .title = "Send D", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.d"},
    {{.name = "view.expanded_send_e", .title = "Send E", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.e"},
    {{.name = "view.expanded_send_f", .title = "Send F", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.f"},
    {{.name = "view.expanded_send_g", .title = "Send G", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.g"},
    {{.name = "view.expanded_send_h", .title = "Send H", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.h"},
    {{.name = "view.expanded_send_i", .title = "Send I", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.i"},
    {{.name = "view.expanded_send_j", .title = "Send J", .menu = "View > Expanded Sends", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "expanded_send.j"},
    {{.name = "view.track_number", .title = "Track Number", .menu = "View", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "edit_view.track_number"},
    {{.name = "view.track_transcription_lane", .title = "Track Transcription Lane", .menu = "View", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.track_transcription_lane"},
    {{.name = "view.dropped_video_frame_indicator", .title = "Dropped Video Frame Indicator", .menu = "View", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.dropped_video_frame_indicator"},
    {{.name = "view.transport_counters", .title = "Counters", .menu = "View > Transport", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.transport.counters"},
    {{.name = "view.transport_midi_controls", .title = "MIDI Controls", .menu = "View > Transport", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.transport.midi_controls"},
    {{.name = "view.transport_synchronization", .title = "Synchronization", .menu = "View > Transport", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.transport.synchronization"},
    {{.name = "view.transport_ableton_link", .title = "Ableton Link", .menu = "View > Transport", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.transport.ableton_link"},
    {{.name = "view.transport_output_meters", .title = "Output Meters", .menu = "View > Transport", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.transport.output_meters"},
    {{.name = "view.transport_expanded", .title = "Expanded", .menu = "View > Transport", .args = "{value?: bool} (toggles when omitted)", .handler = &view_table_command, .journal = true}, Op::Toggle, "view.transport.expanded"},
    {{.name = "view.flags", .title = "View Flags", .menu = "", .args = "{prefix?} — lists the view/option flags that are on", .handler = &view_table_command, .journal = false}, Op::Listing, ""},
};

// Finds the alternatives that a Choose row competes with. "waveform.power" yields the two waveform
// kinds and "view.clip.time.user" the four clip times. Every key without the "waveform." prefix
// falls through to the clip times, so a third set of exclusive flags needs a branch of its own
// here. The returned span refers to the constant arrays above.
std::span<const std::string_view> exclusive_group(std::string_view key) {
    if (key.starts_with("waveform.")) return waveform_kinds;
    return clip_times;
}

// Empty when visible is missing or is not a JSON boolean, and callers then work out a default from
// the current rulers. The string "false" therefore counts as omitted and makes the command flip
// the state, not hide the ruler.
std::optional<bool> visible_arg(const Json& args) {
    const Json* v = arg_member(args, "visible");
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Membership in the list is the whole visibility state of a ruler; there is no separate flag.
// Callers that use this for a default have to ask before they change the list.
bool shown(const std::vector<std::string>& rulers, std::string_view name) {
    return std::ranges::find(rulers, name) != rulers.end();
}

// Removes the name; a show appends it, sorts stably by full rank (unranked
// names last) and drops consecutive duplicates.
void set_ruler_visible(std::vector<std::string>& rulers, std::string_view name, bool visible) {
    // Runs for a show as well, so that showing a visible ruler again can't leave two copies. It
    // also makes a hide of an absent ruler a harmless no-op, and since nothing is sorted on that
    // path the remaining rulers keep their order.
    std::erase(rulers, name);
    if (!visible) return;
    rulers.emplace_back(name);
    // Ranked names go before unranked ones, and two unranked names compare as equal, so the stable
    // sort keeps them in their earlier order: ranks 2, none, 0 become 0, 2, none. The view.ruler
    // command sorts this same list by ruler_arg_index with unranked names first, so the place of a
    // name that lacks a rank depends on which of the two commands ran last.
    std::ranges::stable_sort(rulers, [](const std::string& a, const std::string& b) {
        const auto ra = ruler_index(a), rb = ruler_index(b);
        if (!ra || !rb) return ra.has_value() && !rb;
        return *ra < *rb;
    });
    // The name just added is already single, so this concerns repeats of other names that were in
    // the list before. std::unique compares neighbours only and relies on the sort above to bring
    // equal ranked names together; repeats without a rank are dropped only if they happen to be
    // adjacent.
    rulers.erase(std::unique(rulers.begin(), rulers.end()), rulers.end());
}

// The inner braces hold a string followed by a value, which nlohmann::json reads as a key and its
// value, so the result is an object and not an array. It holds its own copy of the list, so later
// edits of the session don't alter a reply.
Json rulers_json(const std::vector<std::string>& rulers) { return Json{{"rulers", rulers}}; }

// Handler of every row in the table. It receives only the CommandSpec, so it first finds the
// ViewRow with the same name and then lets op decide what to do with key. The flag operations pass
// on the result of their helper, while the ruler operations edit the session's list in place and
// build the reply here.
CommandResult view_table_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Compared by name and not by address, because the specs given out by view_toggle_commands are
    // copies and don't lie inside view_rows.
    const auto it = std::ranges::find_if(view_rows, [&](const ViewRow& r) { return r.row.name == spec.name; });
    // Reached only if a command outside this table was registered with this handler. That is a
    // mistake in the program and not in the arguments, hence an internal error and not a bad
    // parameter.
    if (it == std::end(view_rows)) return std::unexpected(CommandError::internal(spec.name, "not a view table row"));
    const ViewRow& row = *it;
    // Worked out for every row but read only by AllOn and AllOff. Any key other than "columns"
    // selects the sends, so for the remaining operations the value means nothing. The cast is
    // needed because the two arrays differ in length, 14 and 10, and the conditional needs one
    // common type.
    const std::span<const std::string_view> group =
        row.key == "columns" ? std::span<const std::string_view>(edit_columns) : expanded_sends;
    switch (row.op) {
        case Op::Toggle:
            // The arguments go along because the caller may give an explicit value instead of
            // flipping the flag.
            return toggle_option(engine, args, row.key);
        case Op::Choose:
            // No arguments are passed on: choosing is one-way, and an alternative is left by
            // choosing another from its group.
            return set_exclusive_view_flag(engine, row.key, exclusive_group(row.key));
        case Op::AllOn:
        case Op::AllOff:
            // Both operations share this call, and the last argument is the state wanted for the
            // whole group: true for AllOn, false for AllOff.
            return set_view_flags(engine, group, row.op == Op::AllOn);
        case Op::Ruler: {
            std::vector<std::string>& rulers = engine.session_mut().edit.rulers;
            // The default is the opposite of the present state and must be taken before the list
            // changes. With timecode2 shown and no visible argument, shown gives true, visible
            // becomes false and the ruler is removed; the same call again brings it back.
            const bool visible = visible_arg(args).value_or(!shown(rulers, row.key));
            set_ruler_visible(rulers, row.key, visible);
            return Json{{"ruler", std::string(row.key)}, {"visible", visible}};
        }
        case Op::AllMarkerRulers: {
            std::vector<std::string>& rulers = engine.session_mut().edit.rulers;
            // Counts as shown only when all five are. With three of them visible and no argument,
            // all is false, so the command completes the set; a second call then finds all five
            // and hides them. A partly shown set is therefore never hidden by default.
            const bool all = std::ranges::all_of(marker_rulers, [&](std::string_view m) { return shown(rulers, m); });
            const bool visible = visible_arg(args).value_or(!all);
            // Goes through the single-ruler helper so that the other rulers stay in the list and
            // each marker ruler takes its ranked place.
            for (std::string_view m : marker_rulers) set_ruler_visible(rulers, m, visible);
            return rulers_json(rulers);
        }
        case Op::AllRulers: {
            std::vector<std::string>& rulers = engine.session_mut().edit.rulers;
            // Replaces the list instead of adding to it, so a name that isn't in all_rulers is
            // lost and earlier repeats disappear. The command takes no arguments and running it
            // twice gives the same result.
            rulers.assign(std::begin(all_rulers), std::end(all_rulers));
            return rulers_json(rulers);
        }
        case Op::MinimalRulers: {
            model::EditState& edit = engine.session_mut().edit;
            // Must come before the two calls below, since the helper only adds its own name and
            // would leave the other rulers standing.
            edit.rulers.clear();
            // The id of the main counter's time format serves as the ruler name, so the time ruler
            // that stays follows view.main_counter. The choice is made once, when the command
            // runs: changing the counter later leaves the rulers as they are.
            set_ruler_visible(edit.rulers, model::command_id(edit.main_counter), true);
            // The order of these two calls doesn't decide the order on screen for ranked names,
            // because the helper sorts after each addition.
            set_ruler_visible(edit.rulers, "markers", true);
            return rulers_json(edit.rulers);
        }
        case Op::Listing: {
            // The prefix narrows the flags alone; the rulers are returned whole and in their
            // stored order. When it is missing, an empty prefix is passed.
            const std::optional<std::string> prefix = arg_str(args, "prefix");
            // Read through session() and not session_mut(), in keeping with the row's journal =
            // false: listing must not count as a change.
            const model::Session& session = *engine.session();
            return Json{{"flags", setting_keys_with_prefix(session, prefix.value_or(""))},
                        {"rulers", session.edit.rulers}};
        }
    }
    // Every case above returns, so only an op without a case gets here. An operation added to the
    // enum but forgotten in the switch would show up as this error at run time.
    return std::unexpected(CommandError::internal(spec.name, "unknown operation"));
}

}  // namespace

// Callers need adjacent CommandSpec objects, but in view_rows each one is embedded in a larger
// ViewRow, so a span can't be laid over the table directly. The specs are copied once, on the
// first call, into a function-local static whose initialisation C++ makes thread-safe. Later calls
// return the same storage, in table order, and nothing may modify the vector afterwards or the
// spans already given out could dangle.
std::span<const CommandSpec> view_toggle_commands() {
    static const std::vector<CommandSpec> rows = [] {
        std::vector<CommandSpec> out;
        for (const ViewRow& r : view_rows) out.push_back(r.row);
        return out;
    }();
    return rows;
}

}  // namespace wavelark::engine
