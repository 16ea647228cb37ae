// The setup table through the dispatcher: its rows, the option switches and
// DPE preparation, the audio engine, record folder and peripheral settings,
// busses and outputs, timecode positions and offsets, click and count-off,
// the MIDI and transcription settings, and every setting through a save and
// an open.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cmd/families.hpp"
#include "../cmd/setup_family.hpp"
#include "command_test_support.hpp"
#include "family_table_check.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {
namespace {

using model::Session;
using test::fails;
using test::ok;
using test::run_err;
using test::run_ok;
using test::ExpectedRow;
using test::compact;
// A 48 kHz session: audio "Gtr" (armed, one second of sound), MIDI "Keys",
// audio "Bass".
Session setup_studio() {
    // The order is relied on: DpePreparationRefusals reaches Gtr and Keys as indices 0 and 1.
    // Because Gtr is armed and has a clip, DPE preparation also works with no arguments, which
    // FlagMatrix needs.
    Session s = new_session("Studio", 48000);
    const auto gtr = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Bass");
    s.track_mut(gtr)->mixer.record_arm = true;
    test::add_audio_clip(s, gtr, 0, test::level(4800, 0.5f), "g");
    return s;
}

// The lookup result is dereferenced unchecked, so the name must belong to a track of the session.
std::uint64_t track_id_named(const Engine& e, std::string_view name) { return e.session()->track_by_name(name)->id; }

// ---- the table ---------------------------------------------------------------------------

constexpr std::string_view switch_args = "{value?: bool} (toggles when omitted)";

// The two booleans closing each row are journal and undoable; FlagMatrix derives its expectations
// from them. Four rows are undoable: DPE preparation, I/O, the timecode position and the session
// data import. The shortcut list alone has both set to false.
constexpr ExpectedRow setup_rows[] = {
    {"options.destructive_punch", "DestructivePunch", "", "Options", switch_args, true, false},
    {"options.transport_online", "Transport Online", "", "Options", switch_args, true, false},
    {"options.dynamic_transport", "Dynamic Transport", "", "Options", switch_args, true, false},
    {"options.marker_target_follows_selection", "Marker Target Follows First Selected Track", "", "Options", switch_args, true, false},
    {"options.midi_thru", "MIDI Thru", "", "Options", switch_args, true, false},
    {"options.auto_spot_clips", "Auto-Spot Clips", "", "Options", switch_args, true, false},
    {"options.keyboard_lock", "Edit/Tool Mode Keyboard Lock", "", "Options", switch_args, true, false},
    {"options.calibration_mode", "Calibration Mode", "", "Options", switch_args, true, false},
    {"options.midi_live_mode", "MIDI Live Mode", "", "Options", switch_args, true, false},
    {"options.low_latency_monitoring", "Low Latency Monitoring", "", "Options", switch_args, true, false},
    {"options.prepare_dpe_tracks", "Prepare DPE Tracks", "", "Options", "{tracks?} — consolidates each record-armed (or given) audio track into one continuous clip for destructive punch", true, true},
    {"setup.hardware", "Hardware...", "", "Setup", "{device?, buffer_size?: 16..8192} — audio interface settings (sample rate is the session's)", true, false},
    {"setup.playback_engine", "Playback Engine...", "", "Setup", "{device?, buffer_size?: 16..8192, delay_compensation?: bool}", true, false},
    {"setup.disk_allocation", "Disk Allocation...", "", "Setup", "{path?, track?} — the record folder for the session, or for one track", true, false},
    {"setup.peripherals", "Peripherals...", "", "Setup", "{settings?: {name: number|bool|string}} — control surface / sync device settings", true, false},
    {"setup.io", "I/O...", "", "Setup", "{action?: list|create_bus|rename_bus|delete_bus|create_output|rename_output|delete_output, name?, new_name?, format?: stereo, first_channel?: 0}", true, true},
    {"setup.current_timecode", "Current Timecode Position...", "", "Setup", "{timecode: 'HH:MM:SS:FF'} — sets the session start so the insertion point reads this timecode", true, true},
    {"setup.current_feet_frames", "Current Feet+Frames Position...", "", "Setup", "{feet_frames: 'F+FF'} — the feet+frames reading at the insertion point", true, false},
    {"setup.external_timecode_offset", "External Timecode Offset...", "", "Setup", "{frames?: ±, samples?: ±} — offset applied to incoming timecode", true, false},
    {"setup.video_sync_offset", "Video Sync Offset...", "", "Setup", "{frames?: ±, samples?: ±} — offset between audio and video playback", true, false},
    {"setup.click_countoff", "Click/Countoff...", "", "Setup", "{volume_db?: -60..12, accent_note?: 0..127, normal_note?: 0..127, accent_velocity?, normal_velocity?, countoff?: bool, countoff_bars?: 1..16, only_during_record?: bool}", true, false},
    {"setup.keyboard_shortcuts", "Keyboard Shortcuts...", "", "Setup", "{filter?} — every command shortcut", false, false},
    {"setup.midi_studio", "MIDI Studio...", "", "Setup > MIDI", "{devices?: [names]} — the MIDI devices in the studio", true, false},
    {"setup.midi_beat_clock", "MIDI Beat Clock...", "", "Setup > MIDI", "{enabled?: bool, offset?: samples, destination?: name}", true, false},
    {"setup.midi_input_filter", "MIDI Input Filter...", "", "Setup > MIDI", "{filter?: [notes|pitch_bend|mono_aftertouch|poly_aftertouch|program|cc|sysex|realtime], allow?: [...]} — filtered kinds are not recorded", true, false},
    {"setup.midi_input_devices", "MIDI Input Devices...", "", "Setup > MIDI", "{enable?: [names], disable?: [names]}", true, false},
    {"setup.transcription_settings", "Transcription Settings...", "", "Setup", "{enabled?: bool, language?: 'en'}", true, false},
    {"file.import_session_data", "Session Data...", "Alt+Shift+I", "File > Import", "{path, tracks?: [names]} — imports tracks (clips, playlists, mixer, automation, audio) from another session", true, true},
};

TEST(SetupCommands, TableMatchesTheListing) {
    test::expect_rows(setup_commands(), setup_rows);
    // A row must have a handler and also be reachable by name through the command lookup, because
    // a table that is right in itself could still be left out of the dispatcher.
    for (const CommandSpec& spec : setup_commands()) {
        EXPECT_NE(spec.handler, nullptr) << spec.name;
        EXPECT_NE(find_command(spec.name), nullptr) << spec.name;
    }

    // In the catalogue the rows with handlers follow the second event table,
    // in table order, with nothing between them.
    const auto catalog = command_catalog();
    const auto first = std::find_if(catalog.begin(), catalog.end(),
                                    [](const CommandSpec& s) { return s.name == "options.destructive_punch"; });
    // Both bounds are asserted before std::prev is used below: stepping back from the first
    // element, or reading the end iterator, would be undefined.
    ASSERT_NE(first, catalog.end());
    ASSERT_NE(first, catalog.begin());
    const auto events = event_tempo_input_commands();
    // Searches the event table backwards for its last row that has a handler, since rows without
    // one do not appear in the catalogue and so cannot be the neighbour.
    const auto last_event = std::find_if(events.rbegin(), events.rend(), [](const CommandSpec& s) { return s.handler; });
    ASSERT_NE(last_event, events.rend());
    EXPECT_EQ(std::prev(first)->name, last_event->name);
    // Walks the catalogue and the expected rows in step, so a missing, extra or swapped row shows
    // up as a name mismatch at that position.
    auto at = first;
    for (const ExpectedRow& row : setup_rows) {
        ASSERT_NE(at, catalog.end());
        EXPECT_EQ(at->name, row.name);
        ++at;
    }
    // Something must follow the table, and it may not be a further option or MIDI setup command,
    // which would mean the block runs on past the rows listed here.
    ASSERT_NE(at, catalog.end());
    EXPECT_FALSE(at->name.starts_with("setup.midi") || at->name.starts_with("options.")) << at->name;
}

// Each row on a fresh session, with {} and with arguments that change
// something: the setting rows advance the revision and write the history but
// push no undo step; the undoable rows push exactly one.
TEST(SetupCommands, FlagMatrix) {
    struct Case {
        std::string_view name;
        Json args;
        bool empty_fails;
    };
    // Rows marked true at the end refuse an empty call because their one argument is required. The
    // values are picked to be accepted on the session of setup_studio, for instance Gtr as the
    // track to prepare.
    const Case cases[] = {
        {"options.destructive_punch", {{"value", true}}, false},
        {"options.low_latency_monitoring", {{"value", false}}, false},
        {"options.prepare_dpe_tracks", {{"track", "Gtr"}}, false},
        {"setup.hardware", {{"buffer_size", 256}}, false},
        {"setup.playback_engine", {{"delay_compensation", false}}, false},
        {"setup.disk_allocation", {{"path", "Takes"}}, false},
        {"setup.peripherals", {{"settings", {{"fader", 1}}}}, false},
        {"setup.io", {{"action", "create_bus"}, {"name", "FX"}}, false},
        {"setup.current_timecode", {{"timecode", "01:00:00:00"}}, true},
        {"setup.current_feet_frames", {{"feet_frames", "1+01"}}, true},
        {"setup.external_timecode_offset", {{"samples", 10}}, false},
        {"setup.video_sync_offset", {{"frames", 1}}, false},
        {"setup.click_countoff", {{"volume_db", 0}}, false},
        {"setup.midi_studio", {{"devices", {"A"}}}, false},
        {"setup.midi_beat_clock", {{"enabled", true}}, false},
        {"setup.midi_input_filter", {{"filter", {"cc"}}}, false},
        {"setup.midi_input_devices", {{"enable", {"Keys"}}}, false},
        {"setup.transcription_settings", {{"language", "th"}}, false},
        {"setup.keyboard_shortcuts", {{"filter", "zoom"}}, false},
    };
    // Counts the rows that were tried, so that one added to the table or skipped by mistake is
    // noticed: 28 rows less the session data import make 27.
    std::size_t covered = 0;
    for (const ExpectedRow& row : setup_rows) {
        // It needs a session file to read: the SessionDataImport suites.
        if (row.name == "file.import_session_data") continue;
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.name == row.name; });
        // The switches not listed behave as the two that are.
        const Json args = c != std::end(cases) ? c->args : Json{{"value", true}};
        // The shortcut list is a query: no revision, no history.
        const test::CallTrace changed{row.journal, row.undoable ? 1u : 0u, row.journal ? 1u : 0u};
        ++covered;
        {
            Engine e(setup_studio());
            EXPECT_EQ(test::trace_call(e, row.name, args), changed) << row.name;
        }
        // A second engine gets the empty call, so the change made by the first call cannot
        // influence what {} does.
        Engine e(setup_studio());
        if (c != std::end(cases) && c->empty_fails) {
            fails(e, row.name, Json::object());
        } else if (row.name == "setup.io") {
            // A listing takes nothing for change.
            EXPECT_EQ(test::trace_call(e, row.name, Json::object()), (test::CallTrace{false, 0, 1}));
        } else {
            // Setting rows advance the revision even when {} gives them nothing to store, and the
            // switches toggle. The I/O listing above differs: it is written to the history but
            // leaves the revision alone.
            EXPECT_EQ(test::trace_call(e, row.name, Json::object()), changed) << row.name << " {}";
        }
    }
    EXPECT_EQ(covered, 27u);
}

// ---- option switches and DPE preparation -----------------------------------------------

TEST(SetupCommands, SwitchesKeepTheirOptionKeys) {
    struct Case {
        std::string_view command, key;
    };
    // The stored key follows the menu title, not the command name: Edit/Tool Mode Keyboard Lock
    // becomes edit_tool_mode_keyboard_lock although the command is options.keyboard_lock. MIDI
    // Thru is the plain case, where both agree.
    const Case cases[] = {
        {"options.keyboard_lock", "options.edit_tool_mode_keyboard_lock"},
        {"options.marker_target_follows_selection", "options.marker_target_follows_first_selected_track"},
        {"options.midi_thru", "options.midi_thru"},
    };
    for (const Case& c : cases) {
        Engine e(setup_studio());
        EXPECT_EQ(ok(e, c.command, {{"value", true}}), (Json{{"flag", c.key}, {"value", true}})) << c.command;
        EXPECT_TRUE(e.session()->edit.has_flag(c.key));
        // Giving true twice must leave the switch on; an explicit value sets and does not toggle.
        EXPECT_EQ(ok(e, c.command, {{"value", true}}), (Json{{"flag", c.key}, {"value", true}})) << c.command;
        // The word off is accepted for false. The call after it has no value and toggles from that
        // state, so it must report true again.
        EXPECT_EQ(ok(e, c.command, {{"value", "off"}}), (Json{{"flag", c.key}, {"value", false}})) << c.command;
        EXPECT_EQ(ok(e, c.command), (Json{{"flag", c.key}, {"value", true}})) << c.command;
    }
}

TEST(SetupCommands, DpePreparationConsolidatesFromTheStart) {
    Session s = new_session("Dpe", 8000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "B");
    const auto keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    // At 8000 Hz, A has sound from 2 s to 10 s and B from 0 s to 4 s. A therefore tests the
    // silence filled in before a clip, and B the silence after one.
    test::add_audio_clip(s, a, 2 * 8000, test::level(8 * 8000, 0.5f, 1, 8000), "a");
    test::add_audio_clip(s, b, 0, test::level(4 * 8000, 0.25f, 1, 8000), "b");
    for (auto id : {a, b, keys}) s.track_mut(id)->mixer.record_arm = true;
    Engine e(std::move(s));
    // Both tracks are rendered before the command runs, since the consolidated audio has to be
    // compared with what the original clips sounded like.
    const auto old_a = mix::render_track_range(*e.session(), a, 0, 10 * 8000);
    const auto old_b = mix::render_track_range(*e.session(), b, 0, 5 * 8000);

    // The armed MIDI track is dropped without a word.
    EXPECT_EQ(run_ok(e, "options.prepare_dpe_tracks", Json::object()), (Json{{"prepared", 2}}));
    const Session& done = *e.session();
    for (auto [id, end, old] : {std::tuple{a, 10 * 8000, &old_a}, std::tuple{b, 5 * 8000, &old_b}}) {
        // The active playlist must end up with one clip from sample 0. A's runs to 80000, where
        // its sound ends; B's runs to 40000, one second past the end of its sound at 32000.
        const auto& clips = done.track_by_id(id)->active()->clips.value();
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].start, 0);
        EXPECT_EQ(clips[0].length, end);
        const auto source = std::get<model::AudioContent>(clips[0].content).source;
        // The channels are compared for exact equality: consolidation has to give the same samples
        // as the render, without dither or a change of level.
        EXPECT_EQ(done.audio_map.at(source)->channels, *old);
    }
    // Sample 31999 is the last of B's original clip and 32000 the first of the silent tail, which
    // fixes where the sound stops inside the longer clip.
    EXPECT_EQ(old_b[0][4 * 8000 - 1], 0.25f);
    EXPECT_EQ(old_b[0][4 * 8000], 0.0f);
    EXPECT_TRUE(done.edit.has_flag("options.dpe_prepared"));
    // One undo takes back the flag and the clips together, and A starts at 16000 again.
    ok(e, "edit.undo");
    EXPECT_FALSE(e.session()->edit.has_flag("options.dpe_prepared"));
    EXPECT_EQ(e.session()->track_by_id(a)->active()->clips[0].start, 2 * 8000);
    // B is passed once by name and once by id but is prepared a single time, and the MIDI track is
    // dropped here as it was when armed. The undo before this call has restored B's own clip.
    EXPECT_EQ(run_ok(e, "options.prepare_dpe_tracks", {{"tracks", {"B", b, "Keys"}}}), (Json{{"prepared", 1}}));
}

TEST(SetupCommands, DpePreparationRefusals) {
    constexpr std::string_view name = "options.prepare_dpe_tracks";
    // The sessions build on each other: unarmed has no armed track, and midi_armed is a copy of it
    // where Keys alone is armed. Neither leaves an audio track to prepare.
    Session unarmed = setup_studio();
    unarmed.tracks.mut(0).mixer.record_arm = false;
    Session midi_armed = unarmed;
    midi_armed.tracks.mut(1).mixer.record_arm = true;
    // This session has an audio track but no clip, so choosing the track succeeds and the refusal
    // comes from the later check for audio.
    Session silent = new_session("Silent", 48000);
    silent.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    struct Case {
        Session session;
        Json args;
        std::string_view message;
    };
    // Passing a MIDI track gives the same message as passing nothing, because it is dropped before
    // the check for an empty choice. One unknown name refuses the whole call, even beside a track
    // that exists.
    const Case cases[] = {
        {unarmed, Json::object(), "record-enable (or pass) the audio tracks to prepare"},
        {midi_armed, Json::object(), "record-enable (or pass) the audio tracks to prepare"},
        {unarmed, {{"tracks", {"Keys"}}}, "record-enable (or pass) the audio tracks to prepare"},
        {silent, {{"track", "Gtr"}}, "there is no audio to prepare"},
        {unarmed, {{"tracks", {"Gtr", "Nope"}}}, "unknown track \"Nope\""},
    };
    for (const Case& c : cases) {
        Engine e(c.session);
        EXPECT_EQ(fails(e, name, c.args), fmt::format("bad parameters for `{}`: {}", name, c.message));
    }
}

// ---- audio engine, record folders and peripherals ------------------------------------------

TEST(SetupCommands, AudioEngineSettings) {
    Engine e(setup_studio());
    // The text form is compared because JSON numbers 1024 and 1024.0 are equal as values; the text
    // shows that the buffer size is reported as a floating-point number and the sample rate as an
    // integer.
    EXPECT_EQ(compact(ok(e, "setup.hardware")),
              R"({"bit_depth":"Int24","buffer_size":1024.0,"delay_compensation":true,"device":null,"sample_rate":48000})");
    // Sizes are rounded up to a power of two and held within 16 to 8192: 100 gives 128, 17 gives
    // 32, 100000 gives 8192. The engine is shared, so the last three entries show that a
    // floating-point, negative or text value leaves the stored 8192 alone.
    const std::pair<Json, double> sizes[] = {{100, 128}, {0, 16}, {17, 32}, {8192, 8192}, {100000, 8192},
                                             {256.0, 8192}, {-64, 8192}, {"512", 8192}};
    for (const auto& [given, stored] : sizes)
        EXPECT_EQ(ok(e, "setup.hardware", {{"buffer_size", given}})["buffer_size"], stored) << given;

    // Device names are trimmed and cut to 200 characters, and a blank name clears the setting,
    // which is then reported as null.
    EXPECT_EQ(ok(e, "setup.hardware", {{"device", "  Focusrite  "}})["device"], "Focusrite");
    EXPECT_EQ(ok(e, "setup.hardware", {{"device", std::string(250, 'd')}})["device"], std::string(200, 'd'));
    EXPECT_EQ(ok(e, "setup.hardware", {{"device", "   "}})["device"], nullptr);

    // The hardware command reports delay compensation but ignores it as an argument. The playback
    // engine command is the one that changes it.
    EXPECT_EQ(ok(e, "setup.hardware", {{"delay_compensation", false}})["delay_compensation"], true);
    EXPECT_EQ(ok(e, "setup.playback_engine", {{"delay_compensation", false}})["delay_compensation"], false);
    EXPECT_FALSE(e.session()->edit.delay_compensation);
}

TEST(SetupCommands, DiskAllocation) {
    Engine e(setup_studio());
    const auto gtr = track_id_named(e, "Gtr"), keys = track_id_named(e, "Keys"), bass = track_id_named(e, "Bass");
    // Builds the expected listing, which has the two audio tracks in session order with the folder
    // each one ends up using, whether its own or the session's.
    const auto rows = [&](std::string_view gtr_path, std::string_view bass_path) {
        return Json::array({Json{{"name", "Gtr"}, {"path", gtr_path}, {"track", gtr}},
                            Json{{"name", "Bass"}, {"path", bass_path}, {"track", bass}}});
    };
    EXPECT_EQ(ok(e, "setup.disk_allocation"), (Json{{"root", "Audio Files"}, {"tracks", rows("Audio Files", "Audio Files")}}));
    // A MIDI track's folder is stored but not listed.
    ok(e, "setup.disk_allocation", {{"path", "Midi Takes"}, {"track", "Keys"}});
    // The listing does not show MIDI tracks, so the stored flag itself is checked. A track's
    // folder is kept as a flag with the track id before the equals sign and the path after it.
    EXPECT_EQ(e.session()->edit.flags.count(fmt::format("disk.track.{}=Midi Takes", keys)), 1u);
    // The path is trimmed before it is stored. Changing the session's folder moves Bass, which has
    // none of its own, while Gtr gets its own in the next call.
    ok(e, "setup.disk_allocation", {{"path", " D:/Takes "}});
    EXPECT_EQ(ok(e, "setup.disk_allocation", {{"path", "Gtr Takes"}, {"track", gtr}}),
              (Json{{"root", "D:/Takes"}, {"tracks", rows("Gtr Takes", "D:/Takes")}}));
    // A track alone stores nothing; a blank path makes it follow the session.
    EXPECT_EQ(ok(e, "setup.disk_allocation", {{"track", "Gtr"}})["tracks"], rows("Gtr Takes", "D:/Takes"));
    EXPECT_EQ(ok(e, "setup.disk_allocation", {{"path", "  "}, {"track", "Gtr"}})["tracks"], rows("D:/Takes", "D:/Takes"));

    // A track can be given by name or by id, and each has its own message when nothing matches. A
    // value of another type, such as true, is refused before a lookup.
    const std::pair<Json, std::string_view> refusals[] = {
        {"Nope", "no track named `Nope`"}, {999, "no track with id 999"}, {true, "`track` must be a track id or name"}};
    for (const auto& [track, message] : refusals)
        EXPECT_EQ(fails(e, "setup.disk_allocation", {{"path", "x"}, {"track", track}}),
                  fmt::format("bad parameters for `setup.disk_allocation`: {}", message));
}

TEST(SetupCommands, PeripheralSettings) {
    // Spaces, the equals sign and non-ASCII letters are removed. The equals sign has to go because
    // a text setting is stored as name=value in a flag, where a second one would blur the split.
    EXPECT_EQ(clean_peripheral_name("fader 1"), "fader1");
    EXPECT_EQ(clean_peripheral_name("a=b"), "ab");
    EXPECT_EQ(clean_peripheral_name("  ไทย "), "");
    // The space is dropped before the length is cut: 30 + 40 leaves 70 characters, of which the
    // first 64 stay, so 34 of the y remain.
    EXPECT_EQ(clean_peripheral_name(std::string(30, 'x') + " " + std::string(40, 'y')),
              std::string(30, 'x') + std::string(34, 'y'));

    Engine e(setup_studio());
    // The value's type decides the storage: true becomes a bare flag, text a name=value flag
    // trimmed and cut to 200 characters, and a number goes to the values. Null is ignored, and so
    // are the two names that are empty after cleaning.
    Json settings = {{"fader 1", true}, {"  ", 3}, {"ไทย", "x"}, {"sync.rate", 44.1}, {"port", "  COM3 "},
                     {"nulls", nullptr}, {"long", std::string(300, 'l')}};
    EXPECT_EQ(compact(ok(e, "setup.peripherals", {{"settings", settings}})),
              R"({"flags":["peripherals.fader1","peripherals.long=)" + std::string(200, 'l') +
                  R"(","peripherals.port=COM3"],"values":{"sync.rate":44.1}})");
    // The kinds are independent: a number beside a switch of the same name.
    const Json both = ok(e, "setup.peripherals", {{"settings", {{"fader1", 0.5}, {"port", " "}}}});
    EXPECT_EQ(both["flags"], Json::array({"peripherals.fader1", "peripherals.long=" + std::string(200, 'l')}));
    EXPECT_EQ(both["values"], (Json{{"fader1", 0.5}, {"sync.rate", 44.1}}));
    EXPECT_EQ(ok(e, "setup.peripherals"), both);
    // Settings that are not an object are ignored and the call answers like a plain query.
    EXPECT_EQ(ok(e, "setup.peripherals", {{"settings", "fader1"}}), both);

    // Only the first 256 entries in key order count.
    Engine many(setup_studio());
    Json lots = Json::object();
    // The numbers are padded to three digits so that key order equals numeric order; k255 is then
    // the 256th entry and k256 the first to be left out.
    for (int i = 0; i < 300; ++i) lots[fmt::format("k{:03}", i)] = i;
    const Json values = ok(many, "setup.peripherals", {{"settings", lots}})["values"];
    EXPECT_EQ(values.size(), 256u);
    EXPECT_TRUE(values.contains("k255"));
    EXPECT_FALSE(values.contains("k256"));
}

// ---- busses and outputs -------------------------------------------------------------------

std::vector<std::string> names_of(const Json& list) {
    // Keeps the order of the listing, so callers check the names and their sequence in one
    // comparison.
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item["name"]);
    return out;
}

TEST(SetupCommands, IoListsAndRefuses) {
    Engine e(setup_studio());
    const std::uint64_t revision = e.revision();
    const Json listing = ok(e, "setup.io");
    // An action that is not text counts as a listing, the same as leaving it out.
    EXPECT_EQ(listing, ok(e, "setup.io", {{"action", 5}}));
    EXPECT_EQ(listing, ok(e, "setup.io", {{"action", "list"}}));
    // None of the three listings may move the revision, although the command is marked undoable in
    // the table.
    EXPECT_EQ(e.revision(), revision);
    EXPECT_EQ(compact(listing), R"({"busses":[],"outputs":[{"first_channel":0,"format":"Stereo","name":"Out 1-2"}]})");

    const auto msg = [](std::string_view m) { return fmt::format("bad parameters for `setup.io`: {}", m); };
    // The name is checked before the action, so an unknown action without a name is answered with
    // the missing name. Given a name, List is refused further down as unknown, which also shows
    // that actions are case sensitive.
    EXPECT_EQ(fails(e, "setup.io", {{"action", "bogus"}}), msg("`name` required"));
    EXPECT_EQ(fails(e, "setup.io", {{"action", "create_bus"}, {"name", "  "}}), msg("`name` required"));
    // The format is quoted back as given, with its spaces, whereas names are trimmed.
    EXPECT_EQ(fails(e, "setup.io", {{"action", "create_bus"}, {"name", "FX"}, {"format", " bogus "}}),
              msg("unknown format ` bogus `"));

    // The bus FX and the output Alt must exist before the refusals below, which try to duplicate,
    // rename and delete them. The name is stored without its surrounding spaces.
    run_ok(e, "setup.io", {{"action", "create_bus"}, {"name", " FX "}});
    run_ok(e, "setup.io", {{"action", "create_output"}, {"name", "Alt"}});
    // Names clash regardless of case. For busses this includes the bus itself, so FX cannot be
    // renamed to fx; an output may take its own name in another case, as IoKeepsRoutesConsistent
    // shows.
    const std::pair<Json, std::string_view> refusals[] = {
        {{{"action", "List"}, {"name", "x"}}, "unknown action `List`"},
        {{{"action", "create_bus"}, {"name", "fx"}}, "a bus named `fx` exists"},
        {{{"action", "rename_bus"}, {"name", "FX"}, {"new_name", "fx"}}, "a bus named `fx` exists"},
        {{{"action", "rename_bus"}, {"name", "FX"}, {"new_name", " "}}, "`new_name` required"},
        {{{"action", "rename_bus"}, {"name", "Nope"}, {"new_name", "X"}}, "no bus `Nope`"},
        {{{"action", "delete_bus"}, {"name", "Nope"}}, "no bus `Nope`"},
        {{{"action", "create_output"}, {"name", "out 1-2"}}, "an output named `out 1-2` exists"},
        {{{"action", "rename_output"}, {"name", "Alt"}}, "`new_name` required"},
        {{{"action", "rename_output"}, {"name", "Nope"}, {"new_name", "X"}}, "no output `Nope`"},
        // Two outputs may not share a name.
        {{{"action", "rename_output"}, {"name", "Alt"}, {"new_name", "OUT 1-2"}}, "an output named `OUT 1-2` exists"},
        {{{"action", "delete_output"}, {"name", "Nope"}}, "no output `Nope`"},
    };
    for (const auto& [args, message] : refusals) EXPECT_EQ(run_err(e, "setup.io", args), msg(message)) << args;

    // First channels are held within 0 to 1023 and fractions are rounded, so 2.6 gives 3. Text is
    // not converted: "7" yields the default 0.
    const std::pair<Json, int> channels[] = {{5000, 1023}, {-3, 0}, {2.6, 3}, {"7", 0}};
    for (const auto& [given, stored] : channels) {
        const Json r = ok(e, "setup.io", {{"action", "create_output"}, {"name", "Ch"}, {"first_channel", given}});
        EXPECT_EQ(r["outputs"].back()["first_channel"], stored) << given;
        // The output is undone after each round, otherwise the next one would be refused because
        // the name Ch is taken.
        ok(e, "edit.undo");
    }
    const Json quad = ok(e, "setup.io", {{"action", "create_bus"}, {"name", "Q"}, {"format", "quad"}});
    EXPECT_EQ(names_of(quad["busses"]), (std::vector<std::string>{"FX", "Q"}));
    EXPECT_EQ(quad["busses"][1]["format"], "Quad");
}

TEST(SetupCommands, IoKeepsRoutesConsistent) {
    Engine e(setup_studio());
    const auto gtr = track_id_named(e, "Gtr"), bass = track_id_named(e, "Bass");
    ok(e, "setup.io", {{"action", "create_bus"}, {"name", "FX"}});
    // The id is kept for the whole test, because the bus is renamed and then deleted while the
    // routes are compared by id.
    const std::uint64_t fx = e.session()->busses[0].id;
    ok(e, "setup.io", {{"action", "create_output"}, {"name", "Phones"}, {"first_channel", 2}});
    {
        // The routes are written straight into the session. Gtr uses the bus as input, output and
        // first send; its second send goes to main and must outlive the bus. Bass goes to an
        // output.
        Session& s = e.session_mut();
        model::Mixer& m = s.track_mut(gtr)->mixer;
        m.input = m.output = model::Route::bus(fx);
        m.sends[0].emplace().target = model::Route::bus(fx);
        m.sends[1].emplace().target = model::Route::main();
        s.track_mut(bass)->mixer.output = model::Route::hardware("Out 1-2");
    }
    // The mixer is looked up afresh on each call, so a check sees the session as the latest
    // command left it and not an earlier state.
    const auto mixer = [&](std::uint64_t id) -> const model::Mixer& { return e.session()->track_by_id(id)->mixer; };

    // Renaming by a name in another case follows the stored name to the routes.
    run_ok(e, "setup.io", {{"action", "rename_output"}, {"name", "out 1-2"}, {"new_name", "Main Out"}});
    EXPECT_EQ(mixer(bass).output, model::Route::hardware("Main Out"));
    // Renaming an output to its own name in another case is no clash.
    run_ok(e, "setup.io", {{"action", "rename_output"}, {"name", "Main Out"}, {"new_name", "MAIN OUT"}});
    EXPECT_EQ(mixer(bass).output, model::Route::hardware("MAIN OUT"));
    // A renamed bus keeps its id, so the routes need nothing.
    run_ok(e, "setup.io", {{"action", "rename_bus"}, {"name", "fx"}, {"new_name", "Verb"}});
    EXPECT_EQ(mixer(gtr).output, model::Route::bus(fx));

    // Deleting a bus sets an input or output that used it to none but removes a send altogether,
    // leaving its slot empty.
    run_ok(e, "setup.io", {{"action", "delete_bus"}, {"name", "VERB"}});
    EXPECT_EQ(mixer(gtr).input, model::Route::none());
    EXPECT_EQ(mixer(gtr).output, model::Route::none());
    EXPECT_FALSE(mixer(gtr).sends[0].has_value());
    EXPECT_TRUE(mixer(gtr).sends[1].has_value());

    // A route to a deleted output becomes None; the others stay.
    ok(e, "setup.io", {{"action", "create_output"}, {"name", "Cue"}});
    e.session_mut().track_mut(gtr)->mixer.output = model::Route::hardware("Cue");
    run_ok(e, "setup.io", {{"action", "delete_output"}, {"name", "main out"}});
    EXPECT_EQ(mixer(bass).output, model::Route::none());
    EXPECT_EQ(mixer(gtr).output, model::Route::hardware("Cue"));
    EXPECT_EQ(names_of(ok(e, "setup.io")["outputs"]), (std::vector<std::string>{"Phones", "Cue"}));

    // Bus ids are not reused.
    EXPECT_GT(ok(e, "setup.io", {{"action", "create_bus"}, {"name", "FX"}})["busses"][0]["id"].get<std::uint64_t>(), fx);
}

// ---- timecode positions and sync offsets ---------------------------------------------------

TEST(SetupCommands, CurrentTimecodeAndFeetFrames) {
    // One hour at 48000 Hz is 172800000 samples. The frame rate does not matter for 01:00:00:00,
    // as its frame field is zero.
    constexpr std::int64_t hour = 3600LL * 48000;
    // The session start is the wanted timecode less the insertion point: with the selection at
    // 48000 it becomes 172800000 - 48000 = 172752000. A selection that begins before zero counts
    // as zero.
    for (const auto& [selection, at] : {std::pair{0LL, 0LL}, std::pair{48000LL, 48000LL}, std::pair{-500LL, 0LL}}) {
        Session s = setup_studio();
        s.edit.selection = {selection, selection + 10};
        Engine e(std::move(s));
        EXPECT_EQ(run_ok(e, "setup.current_timecode", {{"timecode", "01:00:00:00"}}),
                  (Json{{"at", at}, {"timecode_start", hour - at}}));
        EXPECT_EQ(e.session()->timecode_start, hour - at);
    }
    Engine e(setup_studio());
    const auto tc = [](std::string_view m) { return fmt::format("bad parameters for `setup.current_timecode`: {}", m); };
    EXPECT_EQ(fails(e, "setup.current_timecode", Json::object()), tc("`timecode` required (HH:MM:SS:FF)"));
    EXPECT_EQ(fails(e, "setup.current_timecode", {{"timecode", 5}}), tc("`timecode` required (HH:MM:SS:FF)"));
    EXPECT_EQ(fails(e, "setup.current_timecode", {{"timecode", "1:x"}}), tc("cannot parse `1:x` as a timecode value"));

    const auto ff = [](std::string_view m) { return fmt::format("bad parameters for `setup.current_feet_frames`: {}", m); };
    // A foot has 16 frames, so 16 is already out of range. The text is split at the first plus
    // sign, which makes "3+4" the frames part of 12+3+4 and leaves the feet empty in +01; both
    // fail to parse.
    const std::pair<Json, std::string_view> refusals[] = {
        {Json::object(), "`feet_frames` required (F+FF)"},
        {{{"feet_frames", 12}}, "`feet_frames` required (F+FF)"},
        {{{"feet_frames", "12"}}, "use F+FF, e.g. 12+08"},
        {{{"feet_frames", "12+16"}}, "feet must be 0.. and frames 0..15"},
        {{{"feet_frames", "-1+00"}}, "feet must be 0.. and frames 0..15"},
        {{{"feet_frames", "10000001+00"}}, "feet must be 0.. and frames 0..15"},
        {{{"feet_frames", "a+01"}}, "bad feet"},
        {{{"feet_frames", "+01"}}, "bad feet"},
        {{{"feet_frames", "12+x"}}, "bad frames"},
        {{{"feet_frames", "12+3+4"}}, "bad frames"},
    };
    for (const auto& [args, message] : refusals)
        EXPECT_EQ(fails(e, "setup.current_feet_frames", args), ff(message)) << args;
    // Spaces around both numbers are allowed. The insertion point is at zero here, so the stored
    // start is the reading itself: 12 * 16 + 8 = 200 frames.
    EXPECT_EQ(run_ok(e, "setup.current_feet_frames", {{"feet_frames", " 12 + 08 "}}, false),
              (Json{{"feet_frames_start", 200}}));
    // One second at 30 frames per second lies before the insertion point.
    e.session_mut().edit.selection = {48000, 48000};
    // The reading of 1+00 is 16 frames, and 30 frames have passed by the insertion point, so the
    // start is 16 - 30 = -14. A negative start is allowed even though negative feet are refused as
    // input.
    EXPECT_EQ(ok(e, "setup.current_feet_frames", {{"feet_frames", "1+00"}}), (Json{{"feet_frames_start", -14}}));
    EXPECT_EQ(e.session()->edit.values.at("feet_frames.start"), -14.0);
}

TEST(SetupCommands, SyncOffsets) {
    Session s = setup_studio();
    // At 25 frames per second one frame is 48000 / 25 = 1920 samples, a whole number, which keeps
    // the expected offsets exact.
    s.frame_rate = model::FrameRate::Fps25;
    Engine e(std::move(s));
    struct Case {
        Json args;
        double samples;
    };
    // Frames win over samples when both are usable; text or NaN in frames lets samples through.
    // Frames stop at 10000 and samples at one hour, 172800000. The fraction -0.5 rounds away from
    // zero to -1, and the last case shows that text leaves that value stored.
    const Case cases[] = {
        {Json::object(), 0},
        {{{"frames", 2}}, 3840},
        {{{"frames", 20000}}, 10000.0 * 1920},
        {{{"frames", 1}, {"samples", 5}}, 1920},
        {{{"frames", "x"}, {"samples", 5}}, 5},
        {{{"frames", std::nan("")}, {"samples", 6}}, 6},
        {{{"samples", 1e12}}, 3600.0 * 48000},
        {{{"samples", -0.5}}, -1},
        {{{"samples", "7"}}, -1},
    };
    // The two commands keep separate values, so the cases start from zero for each of them. Within
    // one command their order matters, since the last relies on the one before it.
    for (std::string_view name : {"setup.external_timecode_offset", "setup.video_sync_offset"})
        for (const Case& c : cases) {
            const Json r = ok(e, name, c.args);
            EXPECT_EQ(compact(r), compact(Json{{"frames", c.samples / 1920.0}, {"samples", c.samples}})) << name << c.args;
        }
    EXPECT_EQ(e.session()->edit.values.at("sync.external_offset"), -1.0);
    EXPECT_EQ(e.session()->edit.values.at("video.sync_offset"), -1.0);
}

// ---- click and count-off ----------------------------------------------------------------

TEST(SetupCommands, ClickAndCountOff) {
    Engine e(setup_studio());
    EXPECT_EQ(compact(run_ok(e, "setup.click_countoff", Json::object(), false)),
              R"({"accent_note":84.0,"accent_velocity":127.0,"countoff":false,"countoff_bars":2,)"
              R"("normal_note":72.0,"normal_velocity":100.0,"only_during_record":false,"volume_db":-6.0})");
    // Reporting the defaults must not store them: the values stay empty until a setting is really
    // given.
    EXPECT_TRUE(e.session()->edit.values.empty());
    struct Case {
        Json args;
        std::string_view key;
        Json reported;
    };
    // The cases run in order on one engine, so an ignored value shows as the previous result. Text
    // and NaN leave the volume at -60, while numbers out of range are pulled to the nearest limit.
    // Count-off bars take whole numbers alone: 0 becomes 1 and 40 becomes 16, but 4.0 and -2 are
    // ignored.
    const Case cases[] = {
        {{{"volume_db", 20}}, "volume_db", 12.0},
        {{{"volume_db", -100}}, "volume_db", -60.0},
        {{{"volume_db", "3"}}, "volume_db", -60.0},
        {{{"volume_db", std::nan("")}}, "volume_db", -60.0},
        {{{"accent_velocity", 0}}, "accent_velocity", 1.0},
        {{{"accent_note", 60.5}}, "accent_note", 60.5},
        {{{"normal_note", 200}}, "normal_note", 127.0},
        {{{"normal_velocity", 64}}, "normal_velocity", 64.0},
        {{{"countoff_bars", 0}}, "countoff_bars", 1},
        {{{"countoff_bars", 40}}, "countoff_bars", 16},
        {{{"countoff_bars", 4.0}}, "countoff_bars", 16},
        {{{"countoff_bars", -2}}, "countoff_bars", 16},
        {{{"countoff", true}}, "countoff", true},
        {{{"countoff", 0}}, "countoff", true},
        {{{"only_during_record", true}}, "only_during_record", true},
        {{{"only_during_record", false}}, "only_during_record", false},
        {{{"only_during_record", false}}, "only_during_record", false},
    };
    for (const Case& c : cases) {
        const Json r = run_ok(e, "setup.click_countoff", c.args, false);
        // Comparing the text tells 12.0 from 12, so the type is checked too: levels, notes and
        // velocities are floating point and the bar count is an integer.
        EXPECT_EQ(compact(r[std::string(c.key)]), compact(c.reported)) << c.args;
    }
    // Notes are held in range but not rounded, so the fraction survives in the stored value.
    EXPECT_EQ(e.session()->edit.values.at("click.accent_note"), 60.5);
    // Switching the option off removes its flag; giving false a second time is harmless.
    EXPECT_FALSE(e.session()->edit.has_flag("click.only_during_record"));
}

// ---- MIDI and transcription -------------------------------------------------------------

TEST(SetupCommands, MidiAndTranscriptionSettings) {
    Engine e(setup_studio());
    // The filter accumulates over these calls. Unknown kinds, a kind in capitals and entries that
    // are not text are skipped without an error.
    const auto filtered = [&](const Json& args) { return ok(e, "setup.midi_input_filter", args)["filtered"]; };
    EXPECT_EQ(filtered({{"filter", {"cc", "sysex", "bogus", 7}}}), Json::array({"cc", "sysex"}));
    EXPECT_EQ(filtered({{"allow", {"cc"}}}), Json::array({"sysex"}));
    EXPECT_EQ(filtered({{"filter", {"CC"}}}), Json::array({"sysex"}));
    // Allowing is applied after filtering, so notes, present in both lists, end up not filtered.
    // The reply puts sysex before realtime, whatever was filtered first.
    EXPECT_EQ(filtered({{"filter", {"realtime", "notes"}}, {"allow", {"notes"}}}), Json::array({"sysex", "realtime"}));

    const auto enabled = [&](const Json& args) { return ok(e, "setup.midi_input_devices", args)["enabled"]; };
    // Device names are trimmed, lose the equals sign and are cut to 64 characters; blank names and
    // numbers are skipped.
    EXPECT_EQ(enabled({{"enable", {"  Keys  ", "a=b", "   ", 3, std::string(70, 'n')}}}),
              Json::array({"Keys", "ab", std::string(64, 'n')}));
    // Disabling wins over enabling in the same call, so Pads does not appear.
    EXPECT_EQ(enabled({{"enable", {"Pads"}}, {"disable", {"Pads", "ab"}}}), Json::array({"Keys", std::string(64, 'n')}));
    Json many = Json::array();
    for (int i = 0; i < 70; ++i) many.push_back(fmt::format("d{:02}", i));
    // One call takes 64 of the 70 names; with the two devices already enabled that makes 66.
    EXPECT_EQ(enabled({{"enable", many}}).size(), 66u);

    const auto devices = [&](const Json& args) { return ok(e, "setup.midi_studio", args)["devices"]; };
    // A given list replaces the stored one and does not add to it. Leaving it out keeps the list,
    // and an empty array clears it. An empty name is kept here, unlike among the input devices.
    EXPECT_EQ(devices({{"devices", {"A", 1, "B"}}}), Json::array({"A", "B"}));
    EXPECT_EQ(devices(Json::object()), Json::array({"A", "B"}));
    EXPECT_EQ(devices({{"devices", {"A", "", "C"}}}), Json::array({"A", "", "C"}));
    EXPECT_EQ(devices({{"devices", Json::array()}}), Json::array());
    // The names share one length limit: the first takes 150 characters and the second is cut to
    // 49, which with one character between them makes 200.
    EXPECT_EQ(devices({{"devices", {std::string(150, 'x'), std::string(150, 'y')}}}),
              Json::array({std::string(150, 'x'), std::string(49, 'y')}));

    EXPECT_EQ(compact(ok(e, "setup.midi_beat_clock")), R"({"destination":null,"enabled":false,"offset":0.0})");
    // The offset is held at ten million samples. In the next call the text "5" is ignored, so the
    // limited value shows again beside the trimmed destination.
    ok(e, "setup.midi_beat_clock", {{"offset", 2e7}, {"enabled", true}, {"destination", " Port 1 "}});
    EXPECT_EQ(compact(ok(e, "setup.midi_beat_clock", {{"offset", "5"}})),
              R"({"destination":"Port 1","enabled":true,"offset":10000000.0})");
    // An empty destination clears the stored one and is reported as null; the offset, not given
    // here, is kept.
    EXPECT_EQ(ok(e, "setup.midi_beat_clock", {{"enabled", false}, {"destination", ""}}),
              (Json{{"destination", nullptr}, {"enabled", false}, {"offset", 10000000.0}}));

    EXPECT_EQ(ok(e, "setup.transcription_settings"), (Json{{"enabled", false}, {"language", "en"}}));
    EXPECT_EQ(ok(e, "setup.transcription_settings", {{"enabled", true}, {"language", " th "}}),
              (Json{{"enabled", true}, {"language", "th"}}));
    // A blank language goes back to en. The number 1 is no switch value, so the true from the call
    // before stays.
    EXPECT_EQ(ok(e, "setup.transcription_settings", {{"language", "  "}, {"enabled", 1}}),
              (Json{{"enabled", true}, {"language", "en"}}));
}

// ---- persistence ----------------------------------------------------------------------------

TEST(SetupCommands, SaveAndOpenKeepEverySetting) {
    test::TempFolder folder;
    Engine e(setup_studio());
    // The calls reach the different places a setting can live: flags, values, fields of the edit
    // state, busses, outputs and fields of the session itself. A new kind of setting belongs in
    // this list, or its loss in a save goes unnoticed.
    const std::pair<std::string_view, Json> calls[] = {
        {"options.keyboard_lock", {{"value", true}}},
        {"setup.hardware", {{"device", "Card"}, {"buffer_size", 300}}},
        {"setup.playback_engine", {{"delay_compensation", false}}},
        {"setup.disk_allocation", {{"path", "Takes"}, {"track", "Gtr"}}},
        {"setup.peripherals", {{"settings", {{"fader", true}, {"rate", 2}, {"port", "COM1"}}}}},
        {"setup.io", {{"action", "create_bus"}, {"name", "FX"}, {"format", "mono"}}},
        {"setup.io", {{"action", "create_output"}, {"name", "Cue"}, {"first_channel", 4}}},
        {"setup.current_timecode", {{"timecode", "00:59:58:00"}}},
        {"setup.current_feet_frames", {{"feet_frames", "3+04"}}},
        {"setup.external_timecode_offset", {{"samples", -12}}},
        {"setup.video_sync_offset", {{"frames", 3}}},
        {"setup.click_countoff", {{"volume_db", -3.5}, {"countoff", true}, {"countoff_bars", 4}, {"only_during_record", true}}},
        {"setup.midi_studio", {{"devices", {"A", "B"}}}},
        {"setup.midi_beat_clock", {{"enabled", true}, {"offset", 64}, {"destination", "Out"}}},
        {"setup.midi_input_filter", {{"filter", {"sysex"}}}},
        {"setup.midi_input_devices", {{"enable", {"Keys"}}}},
        {"setup.transcription_settings", {{"enabled", true}, {"language", "th"}}},
        {"setup.session", {{"frame_rate", "25"}, {"bit_depth", 16}, {"name", "Kept"}}},
        {"options.solo_mode", {{"mode", "afl"}, {"xor", true}}},
        {"options.pre_roll", {{"length", 1234}}},
        {"options.trackpunch", Json::object()},
        {"options.click", Json::object()},
    };
    for (const auto& [name, args] : calls) ok(e, name, args);
    // The path is given without an extension and opened below as Kept.wlark, so saving has to add
    // it.
    ok(e, "session.save_as", {{"path", (folder / "Kept").string()}});

    // The reader begins with another name and sample rate, so agreement afterwards has to come
    // from the file and not from a shared starting state.
    Engine reader(new_session("Other", 44100));
    ok(reader, "session.open", {{"path", (folder / "Kept.wlark").string()}});
    const Session& a = *e.session();
    const Session& b = *reader.session();
    // Flags and values are compared by themselves first, so that a failure points at the part that
    // was lost; the comparison of the whole edit state then covers the remaining fields.
    EXPECT_EQ(b.edit.flags.value(), a.edit.flags.value());
    EXPECT_EQ(b.edit.values.value(), a.edit.values.value());
    EXPECT_TRUE(b.edit == a.edit);
    EXPECT_EQ(b.busses, a.busses);
    EXPECT_EQ(b.outputs, a.outputs);
    EXPECT_EQ(b.timecode_start, a.timecode_start);
    // These are compared with fixed values and not with the first engine, so a setting that had no
    // effect before the save would be caught as well.
    EXPECT_EQ(b.frame_rate, model::FrameRate::Fps25);
    EXPECT_EQ(b.bit_depth, model::BitDepthSetting::Int16);
    EXPECT_EQ(b.name, "Kept");
    // Asks both engines through the commands themselves, called without arguments so that nothing
    // is changed. This checks that the stored form is read back to the same answers.
    for (std::string_view query : {"setup.hardware", "setup.click_countoff", "setup.peripherals", "setup.midi_beat_clock",
                                   "setup.disk_allocation", "setup.io", "setup.video_sync_offset"})
        EXPECT_EQ(ok(reader, query), ok(e, query)) << query;
}

}  // namespace
}  // namespace wavelark::engine
