// The display toggle table through the dispatcher: its 80 rows against a
// table of (row, operation, key), toggles, choices, groups, the extra rulers
// and the flag listing.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cmd/families.hpp"
#include "command_test_support.hpp"
#include "family_table_check.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using test::ok;
using Rulers = std::vector<std::string>;
using test::compact;
using test::fresh_view;
using test::journal_ok;

// Holds the expected display toggle table as data and uses it twice: first compared row by row
// with the engine's own table, then as the list of commands to run. The state behind most rows is
// one set of strings in the session's edit state, where a key that is present means on. `op` is
// not a field of the command; it selects which checks a row gets, and `key` names the flag, ruler
// or group it acts on. The tests after that cover what a single row cannot show: choices that
// exclude each other, groups, ruler order and the listing.
struct Row {
    std::string_view name, title, menu, args, op, key;
};

// The order is part of the check, so a new command needs its row at the same position as in the
// engine's table. The keys "columns" and "sends" name groups of flags, not flags, and an empty key
// marks a row that acts on a fixed set or only reads. A key need not follow the command name:
// `view.track_number` owns "edit_view.track_number", which makes it one of the Edit window
// columns.
constexpr Row toggle_rows[] = {
    {"view.edit_comments", "Comments", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.comments"},
    {"view.edit_mic_preamps", "Mic Preamps", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.mic_preamps"},
    {"view.edit_instruments", "Instruments", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.instruments"},
    {"view.edit_inserts_ae", "Inserts A-E", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.inserts_ae"},
    {"view.edit_inserts_fj", "Inserts F-J", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.inserts_fj"},
    {"view.edit_sends_ae", "Sends A-E", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.sends_ae"},
    {"view.edit_sends_fj", "Sends F-J", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.sends_fj"},
    {"view.edit_io", "I/O", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.io"},
    {"view.edit_object", "Object", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.object"},
    {"view.edit_realtime_properties", "Real-Time Properties", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.realtime_properties"},
    {"view.edit_track_color", "Track Color", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.track_color"},
    {"view.edit_marker_controls", "Marker Controls", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.marker_controls"},
    {"view.edit_pinned_tracks", "Pinned Tracks", "View > Edit Window Views", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.pinned_tracks"},
    {"view.edit_all", "All", "View > Edit Window Views", "{} — shows every Edit window column", "AllOn", "columns"},
    {"view.edit_minimal", "Minimal", "View > Edit Window Views", "{} — hides every optional Edit window column", "AllOff", "columns"},
    {"view.ruler_timecode2", "Timecode 2", "View > Rulers", "{visible?: bool}", "Ruler", "timecode2"},
    {"view.ruler_markers2", "Markers 2", "View > Rulers", "{visible?: bool}", "Ruler", "markers2"},
    {"view.ruler_markers3", "Markers 3", "View > Rulers", "{visible?: bool}", "Ruler", "markers3"},
    {"view.ruler_markers4", "Markers 4", "View > Rulers", "{visible?: bool}", "Ruler", "markers4"},
    {"view.ruler_markers5", "Markers 5", "View > Rulers", "{visible?: bool}", "Ruler", "markers5"},
    {"view.ruler_all_markers", "All Marker Rulers", "View > Rulers", "{visible?: bool} — shows (or hides) all five marker rulers", "AllMarkerRulers", ""},
    {"view.ruler_all", "All", "View > Rulers", "{} — shows every ruler", "AllRulers", ""},
    {"view.ruler_minimal", "Minimal", "View > Rulers", "{} — only the main time ruler and markers", "MinimalRulers", ""},
    {"view.ruler_tempo_editor", "Tempo Editor", "View > Rulers > Tempo", "{value?: bool} (toggles when omitted)", "Toggle", "view.ruler.tempo_editor"},
    {"view.ruler_key_staff", "Key Signature Staff", "View > Rulers > Key Signature", "{value?: bool} (toggles when omitted)", "Toggle", "view.ruler.key_staff"},
    {"view.marker_track_lane", "Track Lane", "View > Marker Displays", "{value?: bool} (toggles when omitted)", "Toggle", "view.marker.track_lane"},
    {"view.marker_ruler_lines", "Ruler Lines", "View > Marker Displays", "{value?: bool} (toggles when omitted)", "Toggle", "view.marker.ruler_lines"},
    {"view.marker_folder_lines", "Folder Lines", "View > Marker Displays", "{value?: bool} (toggles when omitted)", "Toggle", "view.marker.folder_lines"},
    {"view.marker_ruler_lane_color", "Ruler Lane Color", "View > Marker Displays", "{value?: bool} (toggles when omitted)", "Toggle", "view.marker.ruler_lane_color"},
    {"view.marker_track_lane_color", "Track Lane Color", "View > Marker Displays", "{value?: bool} (toggles when omitted)", "Toggle", "view.marker.track_lane_color"},
    {"view.midi_input_display", "MIDI Input Display", "View > Other Displays", "{value?: bool} (toggles when omitted)", "Toggle", "view.midi_input_display"},
    {"view.midi_editor_clip_effects", "Clip Effects", "View > Other Displays > Lower Dock > MIDI Editor", "{value?: bool} (toggles when omitted)", "Toggle", "view.lower_dock.midi_editor.clip_effects"},
    {"view.clip_sync_point", "Sync Point", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.sync_point"},
    {"view.clip_processing_state", "Processing State", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.processing_state"},
    {"view.clip_name", "Name", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.name"},
    {"view.clip_channel_name", "Channel Name", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.channel_name"},
    {"view.clip_scene_take", "Scene And Take", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.scene_take"},
    {"view.clip_rating", "Rating", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.rating"},
    {"view.clip_overlap_shadows", "Overlap Shadows", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.overlap_shadows"},
    {"view.clip_transparency", "Transparency", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.transparency"},
    {"view.clip_overwrite_indicator", "Overwrite Indicator", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.overwrite_indicator"},
    {"view.clip_copy_move_indicators", "Copy/Move Indicators", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.copy_move_indicators"},
    {"view.clip_gain_line", "Clip Gain Line", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.gain_line"},
    {"view.clip_gain_info", "Clip Gain Info", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.gain_info"},
    {"view.clip_effects_status", "Clip Effects Status", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.effects_status"},
    {"view.clip_ara_note_overlay", "ARA Note Overlay", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.ara_note_overlay"},
    {"view.clip_time_current", "Current Time", "View > Clip", "{}", "Choose", "view.clip.time.current"},
    {"view.clip_time_original", "Original Time Stamp", "View > Clip", "{}", "Choose", "view.clip.time.original"},
    {"view.clip_time_user", "User Time Stamp", "View > Clip", "{}", "Choose", "view.clip.time.user"},
    {"view.clip_time_none", "No Time", "View > Clip", "{}", "Choose", "view.clip.time.none"},
    {"view.clip_all_channels", "Display on All Channels", "View > Clip", "{value?: bool} (toggles when omitted)", "Toggle", "view.clip.all_channels"},
    {"view.waveform_peak", "Peak", "View > Waveforms", "{}", "Choose", "waveform.peak"},
    {"view.waveform_power", "Power", "View > Waveforms", "{}", "Choose", "waveform.power"},
    {"view.waveform_rectified", "Rectified", "View > Waveforms", "{value?: bool} (toggles when omitted)", "Toggle", "waveform.rectified"},
    {"view.waveform_outlines", "Outlines", "View > Waveforms", "{value?: bool} (toggles when omitted)", "Toggle", "waveform.outlines"},
    {"view.waveform_overlapped_crossfades", "Overlapped Crossfades", "View > Waveforms", "{value?: bool} (toggles when omitted)", "Toggle", "waveform.overlapped_crossfades"},
    {"view.automation_trim_playlist", "Trim Playlist", "View > Automation", "{value?: bool} (toggles when omitted)", "Toggle", "view.automation.trim_playlist"},
    {"view.automation_composite_playlist", "Composite Playlist", "View > Automation", "{value?: bool} (toggles when omitted)", "Toggle", "view.automation.composite_playlist"},
    {"view.expanded_sends_all", "All", "View > Expanded Sends", "{} — expands every send in the sends view", "AllOn", "sends"},
    {"view.expanded_sends_none", "None", "View > Expanded Sends", "{}", "AllOff", "sends"},
    {"view.expanded_send_a", "Send A", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.a"},
    {"view.expanded_send_b", "Send B", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.b"},
    {"view.expanded_send_c", "Send C", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.c"},
    {"view.expanded_send_d", "Send D", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.d"},
    {"view.expanded_send_e", "Send E", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.e"},
    {"view.expanded_send_f", "Send F", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.f"},
    {"view.expanded_send_g", "Send G", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.g"},
    {"view.expanded_send_h", "Send H", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.h"},
    {"view.expanded_send_i", "Send I", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.i"},
    {"view.expanded_send_j", "Send J", "View > Expanded Sends", "{value?: bool} (toggles when omitted)", "Toggle", "expanded_send.j"},
    {"view.track_number", "Track Number", "View", "{value?: bool} (toggles when omitted)", "Toggle", "edit_view.track_number"},
    {"view.track_transcription_lane", "Track Transcription Lane", "View", "{value?: bool} (toggles when omitted)", "Toggle", "view.track_transcription_lane"},
    {"view.dropped_video_frame_indicator", "Dropped Video Frame Indicator", "View", "{value?: bool} (toggles when omitted)", "Toggle", "view.dropped_video_frame_indicator"},
    {"view.transport_counters", "Counters", "View > Transport", "{value?: bool} (toggles when omitted)", "Toggle", "view.transport.counters"},
    {"view.transport_midi_controls", "MIDI Controls", "View > Transport", "{value?: bool} (toggles when omitted)", "Toggle", "view.transport.midi_controls"},
    {"view.transport_synchronization", "Synchronization", "View > Transport", "{value?: bool} (toggles when omitted)", "Toggle", "view.transport.synchronization"},
    {"view.transport_ableton_link", "Ableton Link", "View > Transport", "{value?: bool} (toggles when omitted)", "Toggle", "view.transport.ableton_link"},
    {"view.transport_output_meters", "Output Meters", "View > Transport", "{value?: bool} (toggles when omitted)", "Toggle", "view.transport.output_meters"},
    {"view.transport_expanded", "Expanded", "View > Transport", "{value?: bool} (toggles when omitted)", "Toggle", "view.transport.expanded"},
    {"view.flags", "View Flags", "", "{prefix?} — lists the view/option flags that are on", "Listing", ""},
};

// The set holds std::string, so the view has to be turned into a string for the lookup. Being in
// the set is the whole state; there is no stored false.
bool has(const Engine& e, std::string_view key) { return e.session()->edit.flags.value().contains(std::string(key)); }

TEST(ViewCommandsToggles, TableMatchesTheRows) {
    const std::span<const CommandSpec> table = view_toggle_commands();
    // Must stop on a mismatch, because the loop runs over the engine's table and uses the same
    // index into the expected rows.
    ASSERT_EQ(table.size(), std::size(toggle_rows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandSpec& spec = table[i];
        const Row& row = toggle_rows[i];
        // Prints the index, since the name itself is in doubt here; the later checks print the
        // name.
        EXPECT_EQ(spec.name, row.name) << i;
        EXPECT_EQ(spec.title, row.title) << row.name;
        EXPECT_EQ(spec.menu, row.menu) << row.name;
        EXPECT_EQ(spec.args, row.args) << row.name;
        EXPECT_TRUE(spec.shortcut.empty()) << row.name;
        // The listing is the one row that leaves no history entry. All the others are recorded,
        // yet none has an undo step, as the next check shows.
        EXPECT_EQ(spec.journal, row.op != "Listing") << row.name;
        EXPECT_FALSE(spec.undoable) << row.name;
        EXPECT_FALSE(spec.view_only) << row.name;
        EXPECT_EQ(spec.check, &always_available) << row.name;
        // Being in this table is not enough: the row must also be found by name in the catalog.
        ASSERT_NE(find_command(row.name), nullptr) << row.name;
    }
}

// Each toggle and choice row acts on its own key.
TEST(ViewCommandsToggles, EveryRowActsOnItsKey) {
    // A new engine for each row keeps one flag from influencing the next. Rows with other
    // operations pass through without a check here; groups, rulers and the listing are covered
    // below.
    for (const Row& row : toggle_rows) {
        Engine e = fresh_view();
        if (row.op == "Toggle") {
            // Some flags are on in a fresh session, such as "view.clip.name", so the expected
            // result is the opposite of the state read here, not simply true.
            const bool before = has(e, row.key);
            const Json r = journal_ok(e, row.name);
            EXPECT_EQ(r["flag"], std::string(row.key)) << row.name;
            EXPECT_EQ(r["value"], !before) << row.name;
            EXPECT_EQ(has(e, row.key), !before) << row.name;
        } else if (row.op == "Choose") {
            // The doubled braces are fmt's way to write a literal brace. A choice takes no value
            // and must answer true whatever its flag was before; it is switched off only by
            // choosing another of its group.
            EXPECT_EQ(compact(journal_ok(e, row.name)), fmt::format(R"({{"flag":"{}","value":true}})", row.key)) << row.name;
            EXPECT_TRUE(has(e, row.key));
        }
    }
}

// One engine is used from start to end, so later steps build on flags set earlier: the I/O and
// comments columns are already on when the whole group is switched on.
TEST(ViewCommandsToggles, ToggleEdgeCases) {
    Engine e = fresh_view();
    // The clip name is on in a fresh session, so the first toggle turns it off.
    EXPECT_EQ(compact(journal_ok(e, "view.clip_name")), R"({"flag":"view.clip.name","value":false})");
    // An explicit value sets the flag and does not flip it; the second run would answer false if
    // it did.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(journal_ok(e, "view.edit_io", {{"value", true}})["value"], true);
    EXPECT_TRUE(has(e, "edit_view.io"));
    // A copy, needed because the next command could otherwise change both sides of the comparison.
    // Setting false on a flag that is already off must leave the set as it was.
    const std::set<std::string> flags = e.session()->edit.flags.value();
    EXPECT_EQ(journal_ok(e, "view.edit_comments", {{"value", false}})["value"], false);
    EXPECT_TRUE(e.session()->edit.flags.value() == flags);
    // The number 1 is not a bool and works like an omitted value. The comments column is off at
    // this point, so it flips to on.
    EXPECT_EQ(journal_ok(e, "view.edit_comments", {{"value", 1}})["value"], true);

    // Peak and power form one group: choosing either adds its key and removes the other. Both
    // directions are tried, so the result does not depend on which was on at the start.
    journal_ok(e, "view.waveform_power");
    EXPECT_FALSE(has(e, "waveform.peak"));
    EXPECT_TRUE(has(e, "waveform.power"));
    journal_ok(e, "view.waveform_peak");
    EXPECT_TRUE(has(e, "waveform.peak"));
    EXPECT_FALSE(has(e, "waveform.power"));
    journal_ok(e, "view.clip_time_user");
    journal_ok(e, "view.clip_time_none");
    // The prefix covers all four time choices, so a single entry proves that choosing none also
    // cleared the user time stamp chosen just before.
    EXPECT_EQ(ok(e, "view.flags", {{"prefix", "view.clip.time."}})["flags"], Json::array({"view.clip.time.none"}));

    // Fourteen keys: the thirteen columns from the Edit Window Views menu and the track number,
    // which comes last although its command sits directly under View. The reply lists the whole
    // group, also the I/O and comments columns that were on already.
    const Json all = journal_ok(e, "view.edit_all");
    EXPECT_EQ(all["flags"].size(), 14u);
    EXPECT_EQ(all["flags"].back(), "edit_view.track_number");
    EXPECT_EQ(all["value"], true);
    EXPECT_EQ(ok(e, "view.flags", {{"prefix", "edit_view."}})["flags"].size(), 14u);
    // Switches all fourteen off again, so the listing with this prefix has to be an empty array,
    // not null or a missing key.
    journal_ok(e, "view.edit_minimal");
    EXPECT_EQ(ok(e, "view.flags", {{"prefix", "edit_view."}})["flags"], Json::array());
    // The reply holds the ten keys of sends A to J, and `value` tells the state they were all
    // given, here off.
    const Json none = journal_ok(e, "view.expanded_sends_none");
    EXPECT_EQ(none["flags"].size(), 10u);
    EXPECT_EQ(none["value"], false);
}

// Besides the reply, the revision must stay the same over both calls, since the listing may not
// take the session for change.
TEST(ViewCommandsToggles, FlagListingOnlyReads) {
    Engine e = fresh_view();
    const std::uint64_t revision = e.revision();
    // These are the three clip flags that are on in a fresh session, in the sorted order of the
    // set. The prefix filters the flags only; the ruler list is given in full.
    EXPECT_EQ(compact(ok(e, "view.flags", {{"prefix", "view.clip."}})),
              R"({"flags":["view.clip.gain_line","view.clip.name","view.clip.overlap_shadows"],"rulers":["bars_beats","min_secs","tempo","meter","markers"]})");
    // A prefix that is not text is ignored, not refused, so the answer has as many entries as the
    // set itself.
    EXPECT_EQ(ok(e, "view.flags", {{"prefix", 3}})["flags"].size(), e.session()->edit.flags.value().size());
    EXPECT_EQ(e.revision(), revision);
}

// These commands use a longer ruler order than `view.ruler`, with key and chords before the
// markers. Showing sorts the list into that order and puts unknown names last, so odd, markers,
// bars_beats with markers2 added becomes bars_beats, markers, markers2, odd. Hiding removes the
// name and leaves the order of the others alone.
TEST(ViewCommandsToggles, Rulers) {
    struct Case {
        Rulers start;
        std::string name, args;
        Rulers end;
    };
    const Rulers fresh_list = {"bars_beats", "min_secs", "tempo", "meter", "markers"};
    // Without `visible`, the marker command hides all five only when all five are shown; with one
    // of five present it adds the other four. Hiding takes the plain markers ruler as well.
    // Showing every ruler replaces the list with the fixed fifteen, so "odd" is dropped there
    // although showing a single ruler keeps it.
    const Case cases[] = {
        {fresh_list, "view.ruler_timecode2", "{}", {"bars_beats", "min_secs", "timecode2", "tempo", "meter", "markers"}},
        {fresh_list, "view.ruler_all_markers", "{}",
         {"bars_beats", "min_secs", "tempo", "meter", "markers", "markers2", "markers3", "markers4", "markers5"}},
        {{"bars_beats", "min_secs", "tempo", "meter", "markers", "markers2", "markers3", "markers4", "markers5"},
         "view.ruler_all_markers", "{}", {"bars_beats", "min_secs", "tempo", "meter"}},
        {{"markers5", "markers", "markers2", "markers4"}, "view.ruler_all_markers", R"({"visible":true})",
         {"markers", "markers2", "markers3", "markers4", "markers5"}},
        {{"odd", "markers", "bars_beats"}, "view.ruler_markers2", R"({"visible":true})", {"bars_beats", "markers", "markers2", "odd"}},
        {{"odd", "markers", "bars_beats", "markers2"}, "view.ruler_markers2", "{}", {"odd", "markers", "bars_beats"}},
        {{"odd"}, "view.ruler_all", "{}",
         {"bars_beats", "min_secs", "timecode", "timecode2", "feet_frames", "samples", "tempo", "meter", "key", "chords",
          "markers", "markers2", "markers3", "markers4", "markers5"}},
    };
    for (const Case& c : cases) {
        Engine e = fresh_view();
        // The list is set directly because several cases need an order or a name that the commands
        // themselves would not produce.
        e.session_mut().edit.rulers = c.start;
        journal_ok(e, c.name, Json::parse(c.args));
        // Vectors are compared, so the position of each ruler counts as well as its presence.
        EXPECT_EQ(e.session()->edit.rulers, c.end) << c.name << " " << c.args;
    }
    Engine e = fresh_view();
    EXPECT_EQ(compact(journal_ok(e, "view.ruler_timecode2")), R"({"ruler":"timecode2","visible":true})");
    // The minimal list follows the main counter, so its format is set first. With timecode chosen,
    // the timecode ruler and markers remain, and timecode2, shown just before, goes away with the
    // rest.
    journal_ok(e, "view.main_counter", {{"format", "timecode"}});
    EXPECT_EQ(compact(journal_ok(e, "view.ruler_minimal")), R"({"rulers":["timecode","markers"]})");
}

}  // namespace
}  // namespace wavelark::engine
