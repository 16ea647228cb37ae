// The options table through the dispatcher: its rows, the switches of the
// edit state, record mode, scrolling, solo mode, keyboard focus, the rolls,
// the session format, the preferences report and the reset of the edit
// settings.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cmd/families.hpp"
#include "command_test_support.hpp"
#include "family_table_check.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::engine {
namespace {

using model::Session;
using test::fails;
using test::ok;
using test::run_err;
using test::run_ok;
using test::ExpectedRow;
using test::compact;
// The clip starts at sample 4800 and is 4800 long, a start that the session format test later
// expects unchanged. No audio source is added, since these tests only look at session data.
Session options_studio() {
    Session s = new_session("Studio", 48000);
    const auto gtr = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    const auto clip = s.alloc_id();
    s.track_mut(gtr)->active()->clips.push_back(model::Clip::make(clip, "c", 4800, 4800, model::AudioContent{0, 0}));
    return s;
}

// ---- the table ---------------------------------------------------------------------------

constexpr std::string_view v = "{value?: bool}";

// The order matters twice. The catalogue has to list the rows in this sequence, and
// `BooleanOptionsToggleOrSet` takes the first 17 by index as plain switches, so a switch added
// among them, or a row moved across that border, means changing the 17 as well. The last flag of a
// row is the undoable one, which `FlagMatrix` reads to tell how many undo steps to expect.
constexpr ExpectedRow option_rows[] = {
    {"options.loop_record", "Loop Record", "Alt+L", "Options", v, true, false},
    {"options.didoduvuzo", "DidodUvuzo", "Cmd+Shift+P", "Options", v, true, false},
    {"options.pre_post_roll", "Pre/Post-Roll", "Cmd+K", "Options", v, true, false},
    {"options.loop_playback", "Loop Playback", "Cmd+Shift+L", "Options", v, true, false},
    {"options.link_timeline_edit", "Link Timeline and Edit Selection", "Shift+/", "Options", v, true, false},
    {"options.link_track_edit", "Link Track and Edit Selection", "", "Options", v, true, false},
    {"options.insertion_follows_playback", "Insertion Follows Playback", "", "Options", v, true, false},
    {"options.tab_to_transient", "Tab to Transient", "Cmd+Alt+Tab", "Options", v, true, false},
    {"options.mirrored_midi", "Mirrored MIDI Editing", "", "Options", v, true, false},
    {"options.automation_follows_edit", "Automation Follows Edit", "", "Options", v, true, false},
    {"options.markers_follow_edit", "Markers Follow Edit", "", "Options", v, true, false},
    {"options.layered_editing", "Layered Editing", "", "Options", v, true, false},
    {"options.click", "Click", "", "Options", v, true, false},
    {"options.countoff", "Count Off", "", "", v, true, false},
    {"options.midi_merge", "MIDI Merge", "", "", v, true, false},
    {"options.pre_fader_metering", "Pre-Fader Metering", "", "Options", v, true, false},
    {"options.delay_compensation", "Delay Compensation", "", "Options", v, true, false},
    {"options.destructive_record", "Destructive Record", "", "Options", v, true, false},
    {"options.trackpunch", "TrackPunch", "Cmd+Shift+T", "Options", v, true, false},
    {"options.scrolling", "Edit Window Scrolling", "", "Options > Edit Window Scrolling", "{mode: none|after_playback|page|continuous|center}", true, false},
    {"options.solo_mode", "Solo Mode", "", "Options > Solo Mode", "{mode: sip|afl|pfl, latch?: bool, xor?: bool}", true, false},
    {"options.keyboard_focus", "Keyboard Focus", "", "", "{focus?: commands|clips|groups|none} — toggles Commands Keyboard Focus when omitted", true, false},
    {"options.pre_roll", "Pre-Roll Amount", "", "", "{length: samples|{seconds}}", true, false},
    {"options.post_roll", "Post-Roll Amount", "", "", "{length}", true, false},
    {"setup.session", "Session", "Cmd+2", "Setup", "{frame_rate?: '29.97 Drop'…, bit_depth?: 16|24|32f, timecode_start?: position, name?}", true, true},
    {"setup.preferences", "Preferences...", "", "Setup", "{}", true, false},
    // Undoable, so that a reset by mistake loses nothing.
    {"setup.reset_edit_state", "Reset Edit Settings", "", "", "{}", true, true},
};

TEST(OptionCommands, TableMatchesTheListing) {
    test::expect_rows(options_commands(), option_rows);
    // A row without a handler would still match the listing, so this is checked on its own.
    for (const CommandSpec& spec : options_commands()) EXPECT_NE(spec.handler, nullptr) << spec.name;
    // After the mixer and automation rows, before the transport table, with
    // nothing between.
    const auto catalog = command_catalog();
    const auto first = std::find_if(catalog.begin(), catalog.end(),
                                    [](const CommandSpec& s) { return s.name == "options.loop_record"; });
    ASSERT_NE(first, catalog.end());
    // `std::prev` below needs a row before this one, and stepping back from `begin()` is
    // undefined, so both checks end the test on failure.
    ASSERT_NE(first, catalog.begin());
    EXPECT_TRUE(std::prev(first)->name.starts_with("automation.")) << std::prev(first)->name;
    // The extra one is the row after the block, which the last line reads as the first transport
    // command.
    ASSERT_GE(catalog.end() - first, static_cast<std::ptrdiff_t>(std::size(option_rows)) + 1);
    for (std::size_t i = 0; i < std::size(option_rows); ++i) EXPECT_EQ(first[i].name, option_rows[i].name);
    EXPECT_EQ(first[std::size(option_rows)].name, transport_commands().front().name);
}

// Every row with {} and with a value: a revision step, a history entry, and
// an undo step only for the session format and the reset. The preferences
// report takes nothing for change.
TEST(OptionCommands, FlagMatrix) {
    for (const ExpectedRow& row : option_rows) {
        Json args = {{"value", true}};
        // Scrolling is the one row with no meaning for a call without arguments: it has no default
        // mode and cannot toggle.
        bool empty_fails = false;
        if (row.name == "options.scrolling") {
            args = {{"mode", "center"}};
            empty_fails = true;
        } else if (row.name == "options.solo_mode") {
            args = {{"mode", "afl"}};
        } else if (row.name == "options.keyboard_focus") {
            args = {{"focus", "clips"}};
        } else if (row.name.ends_with("_roll")) {
            args = {{"length", 100}};
        } else if (row.name == "setup.session") {
            args = {{"frame_rate", "25"}};
        }
        const bool reads = row.name == "setup.preferences";
        // In order: whether the revision moves, the number of undo steps, and the number of
        // history entries. `setup.preferences` therefore expects {false, 0, 1}: even a pure report
        // is entered in the history. `setup.session` expects {true, 1, 1}.
        const test::CallTrace changed{!reads, row.undoable ? 1u : 0u, 1};
        {
            // The block gives this call an engine of its own, and the call with {} gets another,
            // so neither starts from a state the other has left.
            Engine e(options_studio());
            EXPECT_EQ(test::trace_call(e, row.name, args), changed) << row.name;
        }
        Engine e(options_studio());
        if (empty_fails)
            fails(e, row.name, Json::object());
        else
            EXPECT_EQ(test::trace_call(e, row.name, Json::object()), changed) << row.name << " {}";
    }
}

// ---- switches ----------------------------------------------------------------------------

TEST(OptionCommands, BooleanOptionsToggleOrSet) {
    // The expected starting values are read from a default edit state, so a changed default needs
    // no edit in the loop, only in the list of three below it.
    const model::EditState fresh;
    for (std::size_t i = 0; i < 17; ++i) {
        const std::string_view name = option_rows[i].name;
        Engine e(options_studio());
        // Dropping the prefix leaves the key under which the edit state stores the switch:
        // `options.click` gives `click`. An option whose name differs from its stored key would
        // fail the boolean check below.
        const std::string key(name.substr(std::string_view("options.").size()));
        const Json start = model::to_value(fresh)[key];
        ASSERT_TRUE(start.is_boolean()) << name;
        const bool on = start.get<bool>();
        EXPECT_EQ(ok(e, name), (Json{{"value", !on}})) << name;
        // A value that is not a boolean counts as no value, so this toggles. For a switch that
        // starts off the four calls give true, false, true, true; for one that starts on they give
        // false, true, true, true. The repeated `true` shows that a boolean sets the switch and
        // does not flip it.
        EXPECT_EQ(ok(e, name, {{"value", "yes"}}), (Json{{"value", on}})) << name;
        EXPECT_EQ(ok(e, name, {{"value", true}}), (Json{{"value", true}})) << name;
        EXPECT_EQ(ok(e, name, {{"value", true}}), (Json{{"value", true}})) << name;
        EXPECT_EQ(model::to_value(e.session()->edit)[key], true) << name;
    }
    // Three start on.
    Engine e(options_studio());
    for (std::string_view name : {"options.link_timeline_edit", "options.automation_follows_edit", "options.delay_compensation"})
        EXPECT_EQ(ok(e, name), (Json{{"value", false}})) << name;
    EXPECT_EQ(ok(e, "options.click"), (Json{{"value", true}}));
    EXPECT_EQ(ok(e, "options.click"), (Json{{"value", false}}));
}

TEST(OptionCommands, RecordModeScrollingSoloAndFocus) {
    Engine e(options_studio());
    // The calls share one engine and each builds on the mode left by the one before, so the order
    // of the rows is part of the test. Both commands write a single record mode: turning on
    // `trackpunch` replaces `destructive`, and toggling the active one returns to `normal`. The
    // text "on" is not a boolean and so toggles. `destructive_record` with false ends `trackpunch`
    // too, giving `normal`.
    const std::pair<std::string_view, Json> record[] = {
        {"options.destructive_record", Json::object()}, {"options.destructive_record", Json::object()},
        {"options.destructive_record", Json::object()}, {"options.trackpunch", Json::object()},
        {"options.trackpunch", {{"value", "on"}}},      {"options.trackpunch", {{"value", true}}},
        {"options.trackpunch", {{"value", true}}},      {"options.destructive_record", {{"value", false}}},
        {"options.trackpunch", {{"value", false}}},
    };
    const char* modes[] = {"destructive", "normal", "destructive", "trackpunch", "normal",
                           "trackpunch",  "trackpunch", "normal", "normal"};
    for (std::size_t i = 0; i < std::size(record); ++i)
        EXPECT_EQ(ok(e, record[i].first, record[i].second), (Json{{"record_mode", modes[i]}})) << i;
    // The record modes are kept apart from this switch, which none of the calls above may turn on.
    EXPECT_FALSE(e.session()->edit.didoduvuzo);

    // A missing mode, a different letter case and a number all get this one message, which does
    // not quote the value.
    const auto mode_error = "bad parameters for `options.scrolling`: unknown mode";
    EXPECT_EQ(fails(e, "options.scrolling", Json::object()), mode_error);
    EXPECT_EQ(fails(e, "options.scrolling", {{"mode", "Page"}}), mode_error);
    EXPECT_EQ(fails(e, "options.scrolling", {{"mode", 2}}), mode_error);
    EXPECT_EQ(ok(e, "options.scrolling", {{"mode", "center"}}), (Json{{"mode", "center"}}));
    EXPECT_EQ(e.session()->edit.scrolling, "center");

    // The stored text is the mode, with "+xor" added when `xor` is the boolean true. A missing
    // mode or one that is not a string becomes "sip", while a string is kept as given, even an
    // empty one, which yields "+xor". `latch` leaves no mark in the text, and "yes" does not count
    // as true.
    const std::pair<Json, std::string_view> solo[] = {
        {Json::object(), "sip"},
        {{{"mode", "afl"}, {"xor", true}}, "afl+xor"},
        {{{"mode", "pfl"}, {"latch", true}, {"xor", false}}, "pfl"},
        {{{"mode", "anything"}}, "anything"},
        {{{"mode", ""}, {"xor", true}}, "+xor"},
        {{{"mode", 3}, {"xor", "yes"}}, "sip"},
    };
    for (const auto& [args, stored] : solo) {
        EXPECT_EQ(ok(e, "options.solo_mode", args), (Json{{"mode", stored}})) << args;
        EXPECT_EQ(e.session()->edit.solo_mode, stored);
    }

    // The fresh state has the focus on commands, which is why the first toggle gives "none". The
    // toggle turns it off only from commands: from "clips" or "groups" it goes to "commands", as
    // the fourth and last rows show. The number 1 is not a string and is treated as omitted.
    const std::pair<Json, std::string_view> focus[] = {
        {Json::object(), "none"}, {Json::object(), "commands"}, {{{"focus", "clips"}}, "clips"},
        {{{"focus", 1}}, "commands"}, {{{"focus", "groups"}}, "groups"}, {Json::object(), "commands"},
    };
    for (const auto& [args, stored] : focus) EXPECT_EQ(ok(e, "options.keyboard_focus", args), (Json{{"focus", stored}})) << args;
    // The match is exact, and unlike the scrolling error this one quotes the text it was given.
    EXPECT_EQ(run_err(e, "options.keyboard_focus", {{"focus", "Clips"}}),
              "bad parameters for `options.keyboard_focus`: unknown focus `Clips`");
}

TEST(OptionCommands, PreAndPostRoll) {
    Engine e(options_studio());
    // Lengths are stored in whole samples between 0 and 2^40: -5 is raised to 0, 1e15 is cut to
    // 2^40, and 480.4 rounds to 480. Two seconds at 48000 Hz are 96000 samples. A call without a
    // length stores 0 and does not keep the 96000 of the row before it.
    const std::pair<Json, std::int64_t> cases[] = {
        {{{"length", -5}}, 0}, {{{"length", {{"seconds", 2}}}}, 96000}, {Json::object(), 0},
        {{{"length", 1e15}}, std::int64_t{1} << 40}, {{{"length", 480.4}}, 480},
    };
    for (std::string_view name : {"options.pre_roll", "options.post_roll"}) {
        // Eight is the length of "options.", so the key left over is `pre_roll` or `post_roll`.
        const std::string key(name.substr(8));
        for (const auto& [args, stored] : cases) EXPECT_EQ(ok(e, name, args), (Json{{key, stored}})) << name << args;
        const auto msg = [&](std::string_view m) { return fmt::format("bad parameters for `{}`: {}", name, m); };
        // A string is read as a time position and fails with the parser's message; a boolean, or
        // seconds given as text, is of the wrong kind altogether.
        EXPECT_EQ(fails(e, name, {{"length", "abc"}}), msg("cannot parse position `abc`"));
        EXPECT_EQ(fails(e, name, {{"length", true}}), msg("`length` must be samples, {seconds}, or a time string"));
        EXPECT_EQ(fails(e, name, {{"length", {{"seconds", "2"}}}}), msg("`length` must be samples, {seconds}, or a time string"));
    }
    // 480 comes from the last good row, so the three refused calls after it have stored nothing.
    EXPECT_EQ(e.session()->edit.pre_roll, 480);
    EXPECT_EQ(e.session()->edit.post_roll, 480);
}

// ---- session format ------------------------------------------------------------------------

TEST(OptionCommands, SessionFormat) {
    constexpr std::string_view name = "setup.session";
    const auto msg = [](std::string_view m) { return fmt::format("bad parameters for `setup.session`: {}", m); };
    Engine e(options_studio());
    // Without arguments the command just reports the format, here with the values a new session
    // starts with.
    EXPECT_EQ(compact(run_ok(e, name, Json::object())), R"({"bit_depth":"Int24","frame_rate":"30","sample_rate":48000})");

    // Names match whatever their letter case. The number 25 is not a string and is ignored, not
    // refused, so the rate stays at the 23.976 set by the row before; that row has to come
    // directly ahead of it.
    const std::pair<Json, std::string_view> rates[] = {
        {"29.97 drop", "29.97 Drop"}, {"29.97 DROP", "29.97 Drop"}, {"23.976", "23.976"}, {25, "23.976"},
        {"119.88", "119.88"},
    };
    for (const auto& [given, shown] : rates)
        EXPECT_EQ(ok(e, name, {{"frame_rate", given}})["frame_rate"], shown) << given;
    EXPECT_EQ(e.session()->frame_rate, model::FrameRate::Fps119_88);
    // Apart from letter case the whole name has to fit: a trailing space, a part of the name or a
    // missing point is refused.
    for (const char* bad : {"29.97 ", "drop", "", "2997"})
        EXPECT_EQ(fails(e, name, {{"frame_rate", bad}}), msg("unknown frame rate")) << bad;

    // Numbers and texts are both taken. 16 and 24 have to match whole, while the rows with more
    // after the 32, "32 float" and 320, still give Float32.
    const std::pair<Json, std::string_view> depths[] = {
        {16, "Int16"}, {"24", "Int24"}, {"16", "Int16"}, {24, "Int24"}, {"32f", "Float32"}, {"32F", "Float32"},
        {"32", "Float32"}, {32, "Float32"}, {"32 float", "Float32"}, {320, "Float32"},
    };
    for (const auto& [given, shown] : depths) EXPECT_EQ(ok(e, name, {{"bit_depth", given}})["bit_depth"], shown) << given;
    // A wrong type is refused here, unlike for the frame rate, and so is an explicit null: only
    // leaving out the key keeps the depth. 16.0 fails because it is a floating-point number, not
    // the integer 16.
    for (const Json& bad : {Json(16.0), Json("16bit"), Json(nullptr), Json(true), Json(""), Json(Json::array({16}))})
        EXPECT_EQ(fails(e, name, {{"bit_depth", bad}}), msg("bit_depth must be 16, 24 or 32f")) << bad;

    // The checks run in order: frame rate, bit depth, timecode start.
    EXPECT_EQ(fails(e, name, {{"frame_rate", "x"}, {"bit_depth", "x"}, {"timecode_start", "zzz"}}), msg("unknown frame rate"));
    EXPECT_EQ(fails(e, name, {{"bit_depth", "x"}, {"timecode_start", "zzz"}}), msg("bit_depth must be 16, 24 or 32f"));
    EXPECT_EQ(fails(e, name, {{"timecode_start", "zzz"}, {"name", "Not this"}}), msg("cannot parse position `zzz`"));
    EXPECT_EQ(fails(e, name, {{"timecode_start", true}}),
              msg("`timecode_start` must be samples, {seconds}, or a time string"));

    // The name is stored as given, with neither trimming nor a check for empty text.
    run_ok(e, name, {{"name", " Spaced "}});
    EXPECT_EQ(e.session()->name, " Spaced ");
    run_ok(e, name, {{"name", ""}});
    EXPECT_EQ(e.session()->name, "");
}

// A timecode text gives that timecode's own sample count, so asking twice for
// the start the session already has keeps it.
TEST(OptionCommands, SessionTimecodeStart) {
    Session s = options_studio();
    // At 25 frames per second and 48000 Hz a frame is 1920 samples, which is where the expected
    // value for frame 5 comes from: 48000 + 5 * 1920 = 57600.
    s.frame_rate = model::FrameRate::Fps25;
    Engine e(std::move(s));
    constexpr std::int64_t hour = 3600LL * 48000;
    const std::pair<Json, std::int64_t> cases[] = {
        {"01:00:00:00", hour},
        {"01:00:00:00", hour},
        {"timecode:01:00:00:00", hour},
        {"00:00:01:05", 48000 + 5 * 1920},
        {0, 0},
        {1000.6, 1001},
        {Json{{"seconds", 1.5}}, 72000},
        {"samples:2400", 2400},
    };
    // The rows run on one engine, so each text is read while the start from the row before is in
    // force. Fractions round to the nearest sample, 1000.6 to 1001, and 1.5 seconds are 72000
    // samples. The last row leaves 2400, which the checks after the loop rely on.
    for (const auto& [given, stored] : cases) {
        run_ok(e, "setup.session", {{"timecode_start", given}});
        EXPECT_EQ(e.session()->timecode_start, stored) << given;
    }
    // Relabelling moves nothing.
    ok(e, "setup.session", {{"frame_rate", "60"}, {"bit_depth", "32f"}});
    EXPECT_EQ(e.session()->sample_rate, 48000u);
    EXPECT_EQ(e.session()->tracks[0].active()->clips[0].start, 4800);
    EXPECT_EQ(e.session()->timecode_start, 2400);
}

// ---- preferences and reset -------------------------------------------------------------------

TEST(OptionCommands, PreferencesOnlyRead) {
    Engine e(options_studio());
    const std::uint64_t revision = e.revision();
    const Json r = ok(e, "setup.preferences");
    EXPECT_EQ(e.revision(), revision);
    // The report has `edit` as its only key, and the checks below look inside it.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r["edit"], model::to_value(e.session()->edit));
    // A field added to or removed from the stored edit state changes this number, so adjust it
    // together with the type.
    EXPECT_EQ(r["edit"].size(), 41u);
    // The field of the Part's quickpunch, under the name sessions store.
    EXPECT_TRUE(r["edit"].contains("didoduvuzo"));
}

TEST(OptionCommands, ResetKeepsClipDataAndUndoes) {
    // The setup mixes data tied to a clip or track, which a reset has to keep, with settings that
    // it has to put back to their defaults. The ids are read first because the session is moved
    // into the engine afterwards.
    Session s = options_studio();
    const std::uint64_t track = s.tracks[0].id;
    const std::uint64_t clip = s.tracks[0].active()->clips[0].id;
    s.set_clip_settings(clip, model::ClipSettings{.effects = {{"gain", 0.5}}, .bypass = true, .bpm = 90.0, .pitch = 2.0});
    for (const std::string& key : {fmt::format("elastic.{}.ratio", clip), fmt::format("rtp.{}.velocity", clip),
                                  fmt::format("object.{}.x", clip), fmt::format("midi.offset.{}", track)})
        s.edit.values[key] = 3.0;
    s.edit.flags.insert(fmt::format("object.{}.grouped", clip));
    s.edit.selected_tracks = {track};
    s.edit.selection = {100, 900};
    Engine e(std::move(s));
    ok(e, "setup.click_countoff", {{"volume_db", -20}, {"countoff_bars", 8}});
    ok(e, "setup.midi_input_filter", {{"filter", {"cc"}}});
    ok(e, "options.link_timeline_edit");
    e.view_mut().samples_per_px = 64;
    // This flag is present by default, so taking it out shows that the reset also restores
    // defaults that were removed, besides dropping what was added.
    e.session_mut().edit.flags.erase("view.clip.name");
    // A full copy, taken after the last change and before the reset, because the undo at the end
    // is compared with the whole session.
    const Session before = *e.session();

    EXPECT_EQ(run_ok(e, "setup.reset_edit_state", Json::object()), Json::object());
    const model::EditState& edit = e.session()->edit;
    EXPECT_EQ(edit.selected_tracks, before.edit.selected_tracks);
    EXPECT_EQ(edit.selection, before.edit.selection);
    // The toggle above had switched this off. Likewise the count-off goes from 8 bars back to 2.
    EXPECT_TRUE(edit.link_timeline_edit);
    EXPECT_EQ(edit.countoff_bars, 2u);
    EXPECT_EQ(edit.zoom, model::EditState{}.zoom);
    EXPECT_FALSE(edit.values.contains("click.volume_db"));
    EXPECT_FALSE(edit.has_flag("midi.filter.cc"));
    EXPECT_TRUE(edit.has_flag("view.clip.name"));
    EXPECT_EQ(e.session()->clip_settings(clip), before.clip_settings(clip));
    // The count catches what the single checks leave out: a clip or track value that got lost, or
    // a setting that stayed behind.
    EXPECT_EQ(edit.values.size(), 7u);
    EXPECT_TRUE(edit.has_flag(fmt::format("object.{}.grouped", clip)));

    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before);
    // Called without arguments the command reports the settings, so this reads the restored volume
    // through the same path that set it.
    EXPECT_EQ(ok(e, "setup.click_countoff")["volume_db"], -20.0);
}

}  // namespace
}  // namespace wavelark::engine
