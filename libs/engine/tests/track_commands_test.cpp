// The track commands through the dispatcher: session before, arguments,
// result or exact error, session after; undo puts back the session exactly
// and redo reapplies it.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_setup.hpp"

#include "command_test_support.hpp"

namespace wavelark::engine {
namespace {

using test::fails;
using test::ok;
using test::ok_undoable;
using test::track;

using model::ChannelFormat;
using model::Route;
using model::Session;
using model::Track;
using model::TrackKind;

Session empty() { return new_session("Tracks", 48000); }



// Undo restores `before` exactly, redo the session after the command.
void undo_redo(Engine& e, const Session& before) {
    // Call it straight after one undoable command, with `before` copied ahead of it: it takes back
    // a single step. `after` has to be a copy, since the undo changes the session, and the helper
    // leaves the engine in that later state so a test can go on from there.
    const Session after = *e.session();
    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before);
    ok(e, "edit.redo");
    EXPECT_TRUE(*e.session() == after);
}

const Track& at(const Engine& e, std::size_t i) { return e.session()->tracks[i]; }

// Names in track order, so comparing the list checks where a track was placed as well as what it
// is called.
std::vector<std::string> names(const Engine& e) {
    std::vector<std::string> out;
    for (const Track& t : e.session()->tracks) out.push_back(t.name);
    return out;
}

std::uint64_t add(Session& s, TrackKind kind, ChannelFormat format, std::string name) {
    return s.add_track(kind, format, std::move(name));
}

// The clip lands on whichever playlist is active at that moment. The default source id 1 is only a
// number here: the helper adds no source, which is enough for tests that never read audio.
std::uint64_t add_clip(Session& s, std::uint64_t track, std::string name, std::int64_t start, std::int64_t length,
                       std::uint64_t source = 1) {
    const std::uint64_t id = s.alloc_id();
    s.track_mut(track)->active()->clips.push_back(
        model::Clip::make(id, std::move(name), start, length, model::AudioContent{source, 0}));
    return id;
}

// The letter is given by the caller, not worked out, so a test can set up gaps in the sequence
// such as a, b, d.
model::Group group(std::uint64_t id, std::string name, std::vector<std::uint64_t> members, char32_t letter = U'a') {
    model::Group g;
    g.id = id;
    g.name = std::move(name);
    g.members = std::move(members);
    g.letter = letter;
    return g;
}

// ---- the table -------------------------------------------------------------------

TEST(TrackCommandsTable, rows_in_order_with_their_texts_and_flags) {
    const auto rows = track_commands();
    // The checks below reach rows by index, so adding, removing or moving a row means changing
    // these numbers too.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0].name, "track.new");
    EXPECT_EQ(rows[0].shortcut, "Cmd+Shift+N");
    EXPECT_EQ(rows[0].args, "{count?: 1, format?: mono|stereo|5.1…, kind?: audio|aux|master|midi|instrument|vca|folder, name?, timebase?: samples|ticks, instrument?: plugin id}");
    EXPECT_EQ(rows[8].menu_path(), "Track > Change Track Width > Change Track Width");
    EXPECT_EQ(rows[21].menu_path(), "Track > Bypass Inserts > All");
    EXPECT_EQ(rows[38].title, "Rozidur Ezivi");
    // A new session's look, run by the interface: no journal line, no undo step.
    EXPECT_EQ(rows[39].name, "track.enlarge_default_heights");
    EXPECT_FALSE(rows[39].journal);
    EXPECT_FALSE(rows[39].undoable);
    // All rows but the last are journaled. Two of them, scrolling to a track and toggling a
    // folder, are journaled without being an undo step.
    for (const CommandSpec& row : rows.first(39)) {
        EXPECT_TRUE(row.journal) << row.name;
        EXPECT_FALSE(row.view_only) << row.name;
        EXPECT_EQ(row.undoable, row.name != "track.scroll_to" && row.name != "track.folder_toggle") << row.name;
    }

    // Every row has its handler: the catalogue holds the whole table in
    // order, the second track table after it (`track.inspect` is a query).
    std::vector<std::string_view> listed;
    // The prefix picks both track tables out of the whole catalogue; the query with the same
    // prefix has to be left out by name.
    for (const CommandSpec& row : command_catalog())
        if (row.name.starts_with("track.") && row.name != "track.inspect") listed.push_back(row.name);
    std::vector<std::string_view> expected;
    for (const CommandSpec& row : rows) expected.push_back(row.name);
    for (const CommandSpec& row : track_utility_commands()) expected.push_back(row.name);
    // Comparing the two lists in full catches a row that is missing, doubled or out of order.
    EXPECT_EQ(listed, expected);
}

TEST(TrackCommandsTable, explicit_targets_skip_the_check) {
    Session s = empty();
    const auto vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
    Engine e(std::move(s));
    // With neither a selection nor targets in the arguments, the row's check refuses the command
    // before its handler can run.
    auto r = e.run_command("track.duplicate", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "`track.duplicate` is not available: nothing is selected");
    // The same command on the same empty selection passes once `tracks` is given, so the check
    // gives way to named targets.
    EXPECT_EQ(ok(e, "track.duplicate", {{"tracks", {vox}}})["tracks"].size(), 1u);
    // The unknown name is quoted in double quotes inside the message.
    EXPECT_EQ(fails(e, "track.delete", {{"tracks", {"Nope"}}}), "bad parameters for `track.delete`: unknown track \"Nope\"");
}

// ---- creation ------------------------------------------------------------------------

TEST(TrackCommandsNew, first_track_on_an_empty_session) {
    Engine e(empty());
    const Session before = *e.session();
    const Json r = ok(e, "track.new");
    ASSERT_EQ(r["tracks"].size(), 1u);
    const Track& t = track(e, r["tracks"][0].get<std::uint64_t>());
    EXPECT_EQ(t.name, "Audio 1");
    EXPECT_EQ(t.kind, TrackKind::Audio);
    EXPECT_EQ(t.format, ChannelFormat::mono());
    EXPECT_EQ(t.color, (model::Rgb{0x56, 0x84, 0xD6}));
    // The new track becomes the selection, and that too is undone and redone by the round trip
    // below.
    EXPECT_EQ(e.session()->edit.selected_tracks, std::vector<std::uint64_t>{t.id});
    undo_redo(e, before);
}

TEST(TrackCommandsNew, count_is_rounded_and_clamped) {
    // Values below 1 rise to 1 and 500 is cut to 128. A fraction is rounded, so 2.5 makes 3, while
    // a string or null counts as the default of 1.
    const std::vector<std::pair<Json, std::size_t>> cases = {
        {0, 1}, {-3, 1}, {"two", 1}, {500, 128}, {2.5, 3}, {nullptr, 1}, {4, 4}};
    for (const auto& [count, made] : cases) {
        // A new engine for each case, so the total number of tracks equals the number just made.
        Engine e(empty());
        EXPECT_EQ(ok(e, "track.new", {{"count", count}})["tracks"].size(), made) << count;
        EXPECT_EQ(e.session()->tracks.size(), made);
    }
}

TEST(TrackCommandsNew, kinds_formats_names_and_timebase) {
    Engine e(empty());
    // The master comes first on purpose of order: tracks made after it must still be listed above
    // it.
    ok(e, "track.new", {{"kind", "master"}});
    EXPECT_EQ(at(e, 0).name, "Master 1");
    EXPECT_EQ(at(e, 0).format, ChannelFormat::stereo());
    EXPECT_EQ(at(e, 0).color, model::MASTER_COLOR);
    // With a count of 3 the given name goes to the first track as it is, and the others get " 1"
    // and " 2".
    ok(e, "track.new", {{"name", "Vox"}, {"count", 3}});
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Vox 1", "Vox 2", "Master 1"}));

    // The kind is matched whatever its letter case. An instrument track is stereo and on ticks
    // unless told otherwise, and gets a default plugin when none is named.
    const auto inst = ok(e, "track.new", {{"kind", "Instrument"}})["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(track(e, inst).format, ChannelFormat::stereo());
    ASSERT_TRUE(track(e, inst).instrument);
    EXPECT_EQ(track(e, inst).instrument->plugin, "subtractive_synth");
    EXPECT_EQ(track(e, inst).instrument->preset, "<factory default>");
    EXPECT_TRUE(track(e, inst).ticks_timebase);
    const auto other = ok(e, "track.new", {{"kind", "instrument"}, {"instrument", "clap:org.x"}})["tracks"][0];
    EXPECT_EQ(track(e, other.get<std::uint64_t>()).instrument->plugin, "clap:org.x");

    // A MIDI track is mono even when stereo is asked for, but it does obey the `timebase`
    // argument.
    const auto midi = ok(e, "track.new", {{"kind", "midi"}, {"format", "stereo"}, {"timebase", "samples"}})["tracks"][0];
    EXPECT_EQ(track(e, midi.get<std::uint64_t>()).format, ChannelFormat::mono());
    EXPECT_FALSE(track(e, midi.get<std::uint64_t>()).ticks_timebase);

    // The first video track is plain "Video" with no number, unlike "Audio 1" or "Master 1"; only
    // the second is numbered.
    const auto v1 = ok(e, "track.new", {{"kind", "video"}})["tracks"][0].get<std::uint64_t>();
    const auto v2 = ok(e, "track.new", {{"kind", "video"}})["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(track(e, v1).name, "Video");
    EXPECT_EQ(track(e, v2).name, "Video 1");
    EXPECT_EQ(e.session()->tracks.back().kind, TrackKind::Master);

    // Kind and format are both wrong here, and the message names the kind, so the kind is checked
    // first. The next line shows the format error by itself.
    EXPECT_EQ(fails(e, "track.new", {{"kind", "tuba"}, {"format", "9.9"}}),
              "bad parameters for `track.new`: unknown kind `tuba`");
    EXPECT_EQ(fails(e, "track.new", {{"format", "9.9"}}), "bad parameters for `track.new`: unknown format `9.9`");
}

TEST(TrackCommandsNew, arguments_that_are_not_an_object_take_the_defaults) {
    // Null, an array and a bare string are all read as if no argument had been given, instead of
    // being refused.
    for (const Json& args : {Json(nullptr), Json::array({1, 2}), Json("audio")}) {
        Engine e(empty());
        EXPECT_EQ(ok(e, "track.new", args)["tracks"].size(), 1u);
        EXPECT_EQ(at(e, 0).name, "Audio 1");
    }
    Engine e(empty());
    // Longer names such as "Audio Track" and "Routing Folder Track" are understood as kinds too.
    ok(e, "track.new", {{"timebase", "ticks"}, {"kind", "Audio Track"}});
    EXPECT_TRUE(at(e, 0).ticks_timebase);
    ok(e, "track.new", {{"kind", "Routing Folder Track"}});
    EXPECT_EQ(at(e, 1).kind, TrackKind::Folder);
    EXPECT_EQ(at(e, 1).format, ChannelFormat::stereo());
}

// A bus track returns a bus of its own: named and shaped as the track, its
// input, so a send reaches it by the track's name and its return is heard.
TEST(TrackCommandsNew, a_bus_track_returns_its_own_bus) {
    Engine e(empty());
    const Session before = *e.session();
    // Two at once, so that the order in which ids are handed out to tracks and busses can be seen.
    const Json r = ok(e, "track.new", {{"kind", "aux"}, {"format", "5.1"}, {"count", 2}});
    const auto a = r["tracks"][0].get<std::uint64_t>(), b = r["tracks"][1].get<std::uint64_t>();
    const auto& busses = e.session()->busses;
    ASSERT_EQ(busses.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Track& t = track(e, r["tracks"][i].get<std::uint64_t>());
        EXPECT_EQ(busses[i].name, t.name);
        EXPECT_EQ(busses[i].format, ChannelFormat::of(ChannelFormat::Kind::Surround51));
        // The track's input is tied to the bus by id, not by name.
        EXPECT_EQ(t.mixer.input, Route::bus(busses[i].id));
    }
    // The tracks keep the ids they had before they had busses.
    EXPECT_EQ(b, a + 1);
    // The first bus id is above the last track id: both tracks are made before any bus takes an
    // id.
    EXPECT_GT(busses[0].id, b);
    undo_redo(e, before);

    // A send to the track's name is a send to its bus; nothing new is made.
    const auto vox = ok(e, "track.new", {{"name", "Vox"}})["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(ok(e, "mix.send", {{"track", vox}, {"bus", track(e, a).name}})["bus"], busses[0].id);
    EXPECT_EQ(e.session()->busses.size(), 2u);
}

// Renaming a bus track renames the bus it returns, which a send lists by
// that name; a name another bus has is refused, and a bus of another name
// (routed in by hand) keeps its own.
TEST(TrackCommandsNew, a_bus_track_renamed_renames_its_bus) {
    Engine e(empty());
    // The bus starts with the track's default name, "Aux 1", which the last lines of this test
    // rely on.
    const auto aux = ok(e, "track.new", {{"kind", "aux"}})["tracks"][0].get<std::uint64_t>();
    ASSERT_EQ(track(e, aux).mixer.input, Route::bus(e.session()->busses.at(0).id));
    ok(e, "mix.new_bus", {{"name", "Drums"}});
    const Session before = *e.session();
    ok_undoable(e, "track.rename", {{"track", aux}, {"name", "Verb"}});
    EXPECT_EQ(e.session()->busses[0].name, "Verb");
    // "drums" clashes with the bus "Drums": names are compared without regard to letter case, and
    // the message shows the name as the existing bus spells it.
    EXPECT_EQ(fails(e, "track.rename", {{"track", aux}, {"name", "drums"}}),
              "bad parameters for `track.rename`: a bus named `Drums` already exists");
    // One undo is enough to get back to `before`: the refused rename in between has left no undo
    // step.
    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before);
    // The undo gave the first bus its old name back. Once the input is "Drums", whose name differs
    // from the track's, renaming the track touches neither bus.
    ok(e, "track.input", {{"track", aux}, {"input", "Drums"}});
    ok(e, "track.rename", {{"track", aux}, {"name", "Room"}});
    EXPECT_EQ(e.session()->busses[0].name, "Aux 1");
    EXPECT_EQ(e.session()->busses[1].name, "Drums");
}

TEST(TrackCommandsNew, click_track) {
    Engine e(empty());
    // Taken before both creations, so it takes two undos to reach it again.
    const Session before = *e.session();
    const auto a = ok(e, "track.create_click")["track"].get<std::uint64_t>();
    const auto b = ok(e, "track.create_click")["track"].get<std::uint64_t>();
    EXPECT_EQ(track(e, a).name, "Click");
    EXPECT_EQ(track(e, b).name, "Click 1");
    EXPECT_EQ(track(e, a).kind, TrackKind::Aux);
    EXPECT_EQ(track(e, a).format, ChannelFormat::mono());
    EXPECT_EQ(track(e, a).comments, "click");
    // Making the track also switches the session's click on. Unlike `track.new`, the command
    // leaves the selection empty.
    EXPECT_TRUE(e.session()->edit.click);
    EXPECT_TRUE(e.session()->edit.selected_tracks.empty());
    ok(e, "edit.undo");
    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before);
}

// ---- duplication and deletion ------------------------------------------------------------

TEST(TrackCommandsDuplicate, copies_sit_under_their_source_with_fresh_ids) {
    Session s = empty();
    const auto vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
    const auto gtr = add(s, TrackKind::Audio, ChannelFormat::stereo(), "Gtr");
    // Only the first clip gets settings of its own. They are looked up in the session by clip id,
    // so a copied clip with a fresh id has them only if the command copies them too.
    const auto c1 = add_clip(s, vox, "a", 0, 100);
    add_clip(s, vox, "b", 200, 100);
    model::ClipSettings bpm;
    bpm.bpm = 120.0;
    s.set_clip_settings(c1, bpm);
    s.track_mut(vox)->mixer.inserts[0] = model::Insert::make("eq");
    s.track_mut(vox)->mixer.sends[0] = model::SendSlot::make(Route::main());
    s.track_mut(vox)->automation_lane_mut(model::AutoParam::volume()).set_point(0, -3.0f);
    s.groups.push_back(group(s.alloc_id(), "G", {vox}));
    Engine e(std::move(s));
    const Session before = *e.session();
    // The ids after this one are predictable: the new track takes `next`, its two clips `next + 1`
    // and `next + 2`, in playlist order.
    const std::uint64_t next = before.next_id;

    const Json r = ok(e, "track.duplicate", {{"tracks", {"Vox"}}});
    const auto dup = r["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(dup, next);
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Vox.dup", "Gtr"}));
    const auto& clips = track(e, dup).active()->clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].id, next + 1);
    EXPECT_EQ(clips[1].id, next + 2);
    EXPECT_EQ(e.session()->clip_settings(next + 1).bpm, 120.0);
    // The copy does not join the group of its source.
    EXPECT_EQ(e.session()->groups[0].members, std::vector<std::uint64_t>{vox});
    EXPECT_EQ(e.session()->edit.selected_tracks, std::vector<std::uint64_t>{dup});
    EXPECT_TRUE(track(e, dup).mixer.inserts[0]);
    undo_redo(e, before);

    // "Vox.dup" is taken, so this copy becomes "Vox.dup 1". It is placed directly under Vox and so
    // pushes the earlier copy down.
    ok(e, "track.duplicate", {{"tracks", {vox}}, {"playlists", false}, {"inserts", false}, {"sends", false},
                              {"automation", false}});
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Vox.dup 1", "Vox.dup", "Gtr"}));
    const Track& bare = at(e, 1);
    // Without playlists the copy still has one, empty and named as in the source, since a track
    // needs a playlist to be worked on. Likewise the insert slots stay, all ten, but with nothing
    // in the first.
    EXPECT_EQ(bare.playlists[0].name, "Vox");
    EXPECT_TRUE(bare.playlists[0].clips.empty());
    EXPECT_EQ(bare.mixer.inserts.size(), 10u);
    EXPECT_FALSE(bare.mixer.inserts[0]);
    EXPECT_FALSE(bare.mixer.sends[0]);
    EXPECT_TRUE(bare.automation.empty());
    // Leaving automation out of the copy must not strip it from the source.
    EXPECT_FALSE(track(e, vox).automation.empty());
    (void)gtr;
}

TEST(TrackCommandsDelete, removes_each_track_once_and_every_reference) {
    Session s = empty();
    const auto folder = add(s, TrackKind::Folder, ChannelFormat::stereo(), "F");
    const auto vca = add(s, TrackKind::Vca, ChannelFormat::mono(), "V");
    const auto a = add(s, TrackKind::Audio, ChannelFormat::mono(), "A");
    const auto b = add(s, TrackKind::Audio, ChannelFormat::mono(), "B");
    // Each deleted track is referred to somewhere: the folder by A, the VCA by B, the folder by
    // the group, and both of them by the selection.
    s.track_mut(a)->folder = folder;
    s.track_mut(b)->mixer.vca = vca;
    s.groups.push_back(group(s.alloc_id(), "G", {a, folder}));
    s.edit.selected_tracks = {a, folder, vca};
    Engine e(std::move(s));
    const Session before = *e.session();

    // The folder is listed twice but counted once, so the answer is 2, not 3.
    EXPECT_EQ(ok(e, "track.delete", {{"tracks", {folder, folder, vca}}})["deleted"], 2);
    EXPECT_EQ(names(e), (std::vector<std::string>{"A", "B"}));
    // Children outlive their folder and simply have none afterwards; the same goes for tracks
    // under a deleted VCA.
    EXPECT_FALSE(track(e, a).folder);
    EXPECT_FALSE(track(e, b).mixer.vca);
    EXPECT_EQ(e.session()->groups[0].members, std::vector<std::uint64_t>{a});
    EXPECT_EQ(e.session()->edit.selected_tracks, std::vector<std::uint64_t>{a});
    undo_redo(e, before);
}

// ---- groups and folders ---------------------------------------------------------------------

TEST(TrackCommandsGroups, letters_names_and_flags) {
    Session s = empty();
    const auto a = add(s, TrackKind::Audio, ChannelFormat::mono(), "A");
    const auto b = add(s, TrackKind::Audio, ChannelFormat::mono(), "B");
    Engine e(std::move(s));
    const Session before = *e.session();
    const auto g1 = ok(e, "track.group", {{"tracks", {a, b}}})["group"].get<std::uint64_t>();
    undo_redo(e, before);
    // Read after the undo and redo, so these values are also those the redo has put back.
    const auto& first = e.session()->groups[0];
    EXPECT_EQ(first.id, g1);
    EXPECT_EQ(first.name, "Group 1");
    EXPECT_EQ(first.letter, U'a');
    EXPECT_TRUE(first.edit && first.mix && first.active);
    EXPECT_EQ(first.color, model::TRACK_PALETTE[2]);
    EXPECT_EQ(first.attributes, (std::vector<std::string>{"volume", "mute", "solo", "record"}));

    // Two groups may share a name; the letter is what tells them apart.
    ok(e, "track.group", {{"tracks", {a}}, {"name", "Same"}, {"edit", false}});
    // "no" is a string, not a boolean, so it is not taken as false and `mix` keeps its default of
    // true.
    ok(e, "track.group", {{"tracks", {b}}, {"name", "Same"}, {"mix", "no"}});
    const auto& gs = e.session()->groups;
    EXPECT_EQ(gs[1].name, "Same");
    EXPECT_EQ(gs[2].name, "Same");
    EXPECT_EQ(gs[1].letter, U'b');
    EXPECT_FALSE(gs[1].edit);
    EXPECT_TRUE(gs[1].mix);
    EXPECT_TRUE(gs[2].mix);

    // The group is found by its letter here. Groups a and c remain, at indices 0 and 1.
    ok(e, "track.ungroup", {{"group", "b"}});
    // The first new group takes the free b. The second finds a, b and c in use and takes d, so
    // letters are not in list order.
    ok(e, "track.group", {{"tracks", {a}}});
    ok(e, "track.group", {{"tracks", {a}}});
    EXPECT_EQ(e.session()->groups[2].letter, U'b');  // the freed letter is taken again
    EXPECT_EQ(e.session()->groups[3].letter, U'd');

    EXPECT_EQ(fails(e, "track.ungroup", {{"group", "zz"}}), "bad parameters for `track.ungroup`: unknown `group`");
    EXPECT_EQ(fails(e, "track.group_toggle", {{"group", 9999}}), "bad parameters for `track.group_toggle`: unknown `group`");
    // A group starts active, so the first toggle reports false and the second true. It is named by
    // id first and then by its name.
    EXPECT_EQ(ok(e, "track.group_toggle", {{"group", g1}})["active"], false);
    EXPECT_EQ(ok(e, "track.group_toggle", {{"group", "Group 1"}})["active"], true);
}

TEST(TrackCommandsGroups, letter_c_after_a_b_and_d) {
    Session s = empty();
    const auto a = add(s, TrackKind::Audio, ChannelFormat::mono(), "A");
    // These groups have empty names and a gap at c, so the letter and the number of the new group
    // can be told apart.
    for (char32_t l : {U'a', U'b', U'd'}) s.groups.push_back(group(s.alloc_id(), "", {}, l));
    Engine e(std::move(s));
    ok(e, "track.group", {{"track", a}});
    EXPECT_EQ(e.session()->groups.back().letter, U'c');
    // The number follows from the three groups already there, giving 4, although the letter fills
    // the gap at c.
    EXPECT_EQ(e.session()->groups.back().name, "Group 4");
}

TEST(TrackCommandsFolders, folder_above_the_topmost_target_with_its_bus) {
    Session s = empty();
    std::vector<std::uint64_t> ids;
    for (const char* n : {"T0", "T1", "T2", "T3", "T4"}) ids.push_back(add(s, TrackKind::Audio, ChannelFormat::mono(), n));
    const auto other = s.ensure_bus("Other", ChannelFormat::stereo());
    // T4 is the only track with an output of its own choosing, which the command has to respect.
    s.track_mut(ids[4])->mixer.output = Route::bus(other);
    Engine e(std::move(s));
    const Session before = *e.session();
    // The targets are passed lowest first. The folder must go above T2, the topmost of them, and
    // not above the first one in the list.
    const Json r = ok(e, "track.move_to_new_folder", {{"tracks", {ids[4], ids[2]}}});
    const auto folder = r["folder"].get<std::uint64_t>();
    const auto bus = r["bus"].get<std::uint64_t>();
    EXPECT_EQ(names(e), (std::vector<std::string>{"T0", "T1", "Folder 1", "T2", "T3", "T4"}));
    const model::Bus* made = e.session()->bus_by_name("Folder 1 Bus");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, bus);
    EXPECT_EQ(made->format, ChannelFormat::stereo());
    EXPECT_EQ(track(e, folder).mixer.input, Route::bus(bus));
    // T2 still had the output it was created with and is sent to the folder's bus; T4 keeps its
    // route to "Other" although it joins the folder as well.
    EXPECT_EQ(track(e, ids[2]).mixer.output, Route::bus(bus));
    EXPECT_EQ(track(e, ids[4]).mixer.output, Route::bus(other));
    EXPECT_EQ(track(e, ids[4]).folder, folder);
    // T3 sits between the two targets below the folder, but was not listed, so it stays outside.
    EXPECT_FALSE(track(e, ids[3]).folder);
    undo_redo(e, before);

    // A bus of that name in other letter case is reused.
    ok(e, "edit.undo");
    // The round trip ended on the redone state, so it takes one more undo to get a session without
    // the folder. A copy is then given the lower-case bus before a second engine takes it over.
    Session again = *e.session();
    const auto lower = again.ensure_bus("folder 1 bus", ChannelFormat::stereo());
    Engine f(std::move(again));
    EXPECT_EQ(ok(f, "track.move_to_new_folder", {{"track", ids[0]}})["bus"], lower);
    // "Other" and the lower-case bus: a third would mean that the name was not matched.
    EXPECT_EQ(f.session()->busses.size(), 2u);
}

// ---- routing, inserts and sends -----------------------------------------------------------------

TEST(TrackCommandsRouting, texts_become_routes) {
    // `key` serves three times: as the end of the command name, as the argument's name and as the
    // field read from the result.
    struct Case {
        const char* key;
        Json text;
        bool create_bus;
        Json result;
    };
    // Words for the main output and for no output are understood in any of the spellings listed.
    // An unknown name becomes a hardware route when no bus may be created, and "In 1-2" does so
    // even when one may.
    const std::vector<Case> cases = {
        {"output", "Master", true, "Main"},
        {"output", "OUT 1-2", true, "Main"},
        {"output", "main", true, "Main"},
        {"output", "none", true, "None"},
        {"output", "No Output", true, "None"},
        {"output", "", true, "None"},
        {"output", "Spare", false, {{"Hardware", "Spare"}}},
        {"input", "In 1-2", true, {{"Hardware", "In 1-2"}}},
        {"output", "out 3-4", true, {{"Hardware", "Out 3-4"}}},
    };
    for (const Case& c : cases) {
        Session s = empty();
        // Gives the "out 3-4" case a path to match; the route then carries the path's spelling,
        // "Out 3-4".
        s.outputs.push_back(model::OutputPath{"Out 3-4", 2, ChannelFormat::stereo()});
        const auto t = add(s, TrackKind::Audio, ChannelFormat::mono(), "T");
        s.ensure_bus("Main", ChannelFormat::stereo());  // the words win over bus names
        Engine e(std::move(s));
        const Json r = ok(e, std::string("track.") + c.key, {{"track", t}, {c.key, c.text}, {"create_bus", c.create_bus}});
        EXPECT_EQ(r[c.key], c.result) << c.text;
        // Still just the bus made in the setup, so none of these texts has created another, even
        // with `create_bus` on.
        EXPECT_EQ(e.session()->busses.size(), 1u) << c.text;
    }
}

TEST(TrackCommandsRouting, new_names_make_busses) {
    Session s = empty();
    const auto a = add(s, TrackKind::Audio, ChannelFormat::mono(), "A");
    const auto b = add(s, TrackKind::Audio, ChannelFormat::mono(), "B");
    const auto aux = add(s, TrackKind::Aux, ChannelFormat::of(ChannelFormat::Kind::Surround51), "Aux");
    Engine e(std::move(s));
    const Session before = *e.session();
    // The bus made for an output is stereo although track A is mono.
    const Json r = ok(e, "track.output", {{"track", a}, {"output", "Reverb"}});
    undo_redo(e, before);
    const model::Bus* reverb = e.session()->bus_by_name("Reverb");
    ASSERT_TRUE(reverb);
    EXPECT_EQ(reverb->format, ChannelFormat::stereo());
    EXPECT_EQ(r["output"], (Json{{"Bus", reverb->id}}));
    // A second track naming the bus in lower case is routed to the same one, by the same id.
    EXPECT_EQ(ok(e, "track.output", {{"track", b}, {"output", "reverb"}})["output"], (Json{{"Bus", reverb->id}}));
    // Both tracks share one new bus. It gets the 5.1 format of the aux, and mono A is fed from it
    // as well.
    ok(e, "track.input", {{"tracks", {aux, a}}, {"input", "Drums"}});
    EXPECT_EQ(e.session()->bus_by_name("Drums")->format, ChannelFormat::of(ChannelFormat::Kind::Surround51));
    EXPECT_EQ(track(e, a).mixer.input, Route::bus(e.session()->bus_by_name("Drums")->id));
    EXPECT_EQ(e.session()->busses.size(), 2u);

    // The input and output commands both report their errors under `track.route`, and a number is
    // treated like a missing value.
    EXPECT_EQ(fails(e, "track.input", {{"track", a}, {"input", 5}}), "bad parameters for `track.route`: `input` required");
    EXPECT_EQ(fails(e, "track.output", {{"track", a}}), "bad parameters for `track.route`: `output` required");
    EXPECT_EQ(fails(e, "track.output", {{"tracks", Json::array()}, {"output", "main"}}),
              "bad parameters for `track.route`: no tracks: pass `track`/`tracks` or select tracks");
}

TEST(TrackCommandsRouting, bypass_inserts_toggles_and_mute_sends_sets) {
    Session s = empty();
    const auto t = add(s, TrackKind::Audio, ChannelFormat::mono(), "T");
    const auto plain = add(s, TrackKind::Audio, ChannelFormat::mono(), "Plain");
    auto& mixer = s.track_mut(t)->mixer;
    mixer.inserts[0] = model::Insert::make("eq");
    mixer.inserts[3] = model::Insert::make("comp");
    // Both inserts start bypassed, which is the one state in which the toggle has to switch them
    // on again.
    mixer.inserts[0]->bypass = mixer.inserts[3]->bypass = true;
    mixer.sends[1] = model::SendSlot::make(Route::main());
    s.track_mut(t)->instrument = model::Insert::make("synth");
    Engine e(std::move(s));

    // All inserts are bypassed, so the toggle gives false.
    EXPECT_EQ(ok(e, "track.bypass_inserts", {{"track", t}})["bypass"], false);
    EXPECT_FALSE(track(e, t).mixer.inserts[0]->bypass);
    EXPECT_FALSE(track(e, t).mixer.inserts[3]->bypass);
    // An explicit value sets rather than toggles: they are already off and stay off.
    ok(e, "track.bypass_inserts", {{"track", t}, {"bypass", false}});
    Session one = *e.session();
    // A mixed state, one of two bypassed. The toggle then gives true: everything is bypassed
    // first, and only a fully bypassed track is switched back.
    one.track_mut(t)->mixer.inserts[3]->bypass = true;
    Engine f(std::move(one));
    EXPECT_EQ(ok(f, "track.bypass_inserts", {{"track", t}})["bypass"], true);
    EXPECT_TRUE(track(f, t).mixer.inserts[0]->bypass);
    // The instrument is not one of the inserts and is left running, and the empty slot stays
    // empty.
    EXPECT_FALSE(track(f, t).instrument->bypass);
    EXPECT_FALSE(track(f, t).mixer.inserts[1]);

    const Session before = *f.session();
    // With no inserts there is nothing to bypass, so the answer is false and the session does not
    // change.
    EXPECT_EQ(ok(f, "track.bypass_inserts", {{"track", plain}})["bypass"], false);
    EXPECT_TRUE(*f.session() == before);

    // Without `mute` the sends are muted, and a second call does not flip them back. The number 1
    // ends up as true as well; only an explicit false unmutes.
    EXPECT_EQ(ok(f, "track.mute_sends", {{"track", t}})["mute"], true);
    EXPECT_EQ(ok(f, "track.mute_sends", {{"track", t}, {"mute", 1}})["mute"], true);
    EXPECT_TRUE(track(f, t).mixer.sends[1]->mute);
    EXPECT_EQ(ok(f, "track.mute_sends", {{"track", t}, {"mute", false}})["mute"], false);
    EXPECT_FALSE(track(f, t).mixer.sends[1]->mute);
}

// ---- playlists -------------------------------------------------------------------------------------

TEST(TrackCommandsPlaylists, new_and_duplicate) {
    Session s = empty();
    const auto vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
    const auto gtr = add(s, TrackKind::Audio, ChannelFormat::mono(), "Gtr");
    // Sets the counter by hand so that the clips get ids 5 and 6, which the settings below refer
    // to as plain numbers. Moving it on to 40 later makes the ids of the copies easy to tell from
    // these.
    s.next_id = 5;
    add_clip(s, vox, "a", 0, 10);
    add_clip(s, vox, "b", 20, 10);
    model::ClipSettings pitch;
    pitch.pitch = 2.0;
    s.set_clip_settings(5, pitch);
    model::ClipSettings tempo;
    tempo.bpm = 90.0;
    s.set_clip_settings(6, tempo);
    s.next_id = 40;
    // Together with the playlist it was created with, Gtr now has three, so the next automatic
    // name is "Gtr.04".
    for (const char* n : {"Gtr.02", "Gtr.03"}) s.track_mut(gtr)->playlists.push_back(model::Playlist{n, {}});
    Engine e(std::move(s));
    const Session before = *e.session();

    EXPECT_EQ(ok(e, "track.playlist_duplicate", {{"track", vox}})["tracks"], Json({vox}));
    undo_redo(e, before);
    const Track& v = track(e, vox);
    ASSERT_EQ(v.playlists.size(), 2u);
    EXPECT_EQ(v.playlists[1].name, "Vox.02");
    // The copy becomes the active playlist, while the old one keeps its clips under their old ids.
    EXPECT_EQ(v.active_playlist, 1u);
    EXPECT_EQ(v.playlists[1].clips[0].id, 40u);
    EXPECT_EQ(v.playlists[1].clips[1].id, 41u);
    EXPECT_EQ(v.playlists[0].clips[0].id, 5u);
    // Exactly two ids have been used, 40 and 41, one for each clip and none for the playlist.
    EXPECT_EQ(e.session()->next_id, 42u);
    // Each clip's settings follow it to its new id: pitch from 5 to 40, tempo from 6 to 41.
    EXPECT_EQ(e.session()->clip_settings(40).pitch, 2.0);
    EXPECT_EQ(e.session()->clip_settings(41).bpm, 90.0);

    // A new playlist is empty, and the clips of the others are untouched. The numbering goes on
    // from "Vox.02".
    ok(e, "track.playlist_new", {{"track", "Vox"}});
    EXPECT_EQ(track(e, vox).playlists[2].name, "Vox.03");
    EXPECT_TRUE(track(e, vox).playlists[2].clips.empty());
    EXPECT_EQ(track(e, vox).playlists[0].clips.size(), 2u);

    ok(e, "track.playlist_new", {{"track", gtr}});
    EXPECT_EQ(track(e, gtr).playlists.back().name, "Gtr.04");
    // A given name is used unchanged on both tracks, with no number added.
    ok(e, "track.playlist_new", {{"tracks", {vox, gtr}}, {"name", "Take"}});
    EXPECT_EQ(track(e, vox).playlists.back().name, "Take");
    EXPECT_EQ(track(e, gtr).playlists.back().name, "Take");
    // Gtr had playlists 0 to 3, so the new one is at index 4 and active.
    EXPECT_EQ(track(e, gtr).active_playlist, 4u);

    // Both commands that make playlists report a lack of targets under `track.playlist_new`.
    EXPECT_EQ(fails(e, "track.playlist_duplicate", {{"tracks", Json::array()}}),
              "bad parameters for `track.playlist_new`: no tracks: pass `track`/`tracks` or select tracks");
}

TEST(TrackCommandsPlaylists, select_and_delete_unused) {
    Session s = empty();
    const auto vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
    for (const char* n : {"Vox.02", "Vox.03", "Vox.04"}) s.track_mut(vox)->playlists.push_back(model::Playlist{n, {}});
    // Starts on the third playlist, so that selecting index 0 is a real change.
    s.track_mut(vox)->active_playlist = 2;
    Engine e(std::move(s));

    ok(e, "track.playlist_select", {{"track", vox}, {"index", 0}});
    EXPECT_EQ(track(e, vox).active_playlist, 0u);
    ok(e, "track.playlist_select", {{"track", vox}, {"name", "Vox.02"}});
    EXPECT_EQ(track(e, vox).active_playlist, 1u);
    // An index of -1 is not usable, and the command falls back to the name.
    ok(e, "track.playlist_select", {{"track", vox}, {"index", -1}, {"name", "Vox.04"}});
    EXPECT_EQ(track(e, vox).active_playlist, 3u);
    // Valid indices are 0 to 3. An index past them, no choice at all and an unknown name all get
    // the same message.
    for (const Json& args : {Json{{"track", vox}, {"index", 5}}, Json{{"track", vox}}, Json{{"track", vox}, {"name", "x"}}})
        EXPECT_EQ(fails(e, "track.playlist_select", args), "bad parameters for `track.playlist_select`: no such playlist");

    // "Vox.03" is active at index 2. Once the other three are deleted it sits at index 0, and the
    // active index has to move with it, or it would point past the end.
    ok(e, "track.playlist_select", {{"track", vox}, {"index", 2}});
    const Session before = *e.session();
    EXPECT_EQ(ok(e, "track.playlist_delete_unused", {{"track", vox}})["deleted"], 3);
    ASSERT_EQ(track(e, vox).playlists.size(), 1u);
    EXPECT_EQ(track(e, vox).playlists[0].name, "Vox.03");
    EXPECT_EQ(track(e, vox).active_playlist, 0u);
    undo_redo(e, before);
    // With only the active playlist left there is nothing to delete, which is a count of 0 and not
    // an error.
    EXPECT_EQ(ok(e, "track.playlist_delete_unused", {{"track", vox}})["deleted"], 0);
}

// Vox: the main playlist (active) holds one clip over 0..3 s, the take
// playlist a clip over 0.5..1.5 s reading its source from 0.25 s.
struct PromoteFixture {
    // Frames in a second at the 48000 Hz that `empty` sets.
    static constexpr std::int64_t sec = 48000;
    Session s = empty();
    std::uint64_t vox = 0, main_clip = 0, take_clip = 0;
    PromoteFixture() {
        vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
        main_clip = add_clip(s, vox, "main", 0, 3 * sec);
        s.track_mut(vox)->playlists.push_back(model::Playlist{"Vox.02", {}});
        // `add_clip` writes to the active playlist, so the take's playlist is made active for a
        // moment and the main one is put back afterwards.
        s.track_mut(vox)->active_playlist = 1;
        take_clip = add_clip(s, vox, "take", sec / 2, sec, 2);
        // `add_clip` always starts reading at offset 0, so the quarter second is set on the clip
        // afterwards.
        std::get<model::AudioContent>(s.track_mut(vox)->active()->clips.mut()[0].content).offset = sec / 4;
        s.track_mut(vox)->active_playlist = 0;
        model::ClipSettings bpm;
        bpm.bpm = 96.0;
        s.set_clip_settings(take_clip, bpm);
    }
};

TEST(TrackCommandsPlaylists, promote_over_one_to_two_seconds_clears_only_under_the_copy) {
    PromoteFixture f;
    constexpr std::int64_t sec = PromoteFixture::sec;
    // Read before the session is moved into the engine: this is the id the promoted copy is
    // expected to get.
    const std::uint64_t fresh = f.s.next_id;
    Engine e(std::move(f.s));
    const Session before = *e.session();

    // Positions may be given as seconds; 1 and 2 stand for frames 48000 and 96000.
    const Json r = ok(e, "track.playlist_promote",
                      {{"track", "Vox"}, {"playlist", 1}, {"start", {{"seconds", 1}}}, {"end", {{"seconds", 2}}}});
    EXPECT_EQ(r, (Json{{"clips", {fresh}}}));
    const Track& v = track(e, f.vox);
    EXPECT_EQ(v.active_playlist, 0u);
    // The take's copy from 1 s to 1.5 s, reading on where the take is at 1 s;
    // the main clip stays on both sides of it, 1.5..2 s included.
    const auto& clips = v.playlists[0].clips;
    // The take covers 24000..72000 and the range 48000..96000, so the copy spans 48000..72000. The
    // main clip is left as 0..48000 and 72000..144000, which makes three clips.
    ASSERT_EQ(clips.size(), 3u);
    // The left part keeps the id of the main clip. For the right part only the name and the span
    // are checked.
    EXPECT_EQ(clips[0].id, f.main_clip);
    EXPECT_EQ(clips[0].start, 0);
    EXPECT_EQ(clips[0].end(), sec);
    EXPECT_EQ(clips[1].id, fresh);
    EXPECT_EQ(clips[1].name, "take");
    EXPECT_EQ(clips[1].start, sec);
    EXPECT_EQ(clips[1].end(), sec + sec / 2);
    // The copy begins 24000 frames into the take, which itself reads from 12000, so it reads from
    // 36000.
    EXPECT_EQ(std::get<model::AudioContent>(clips[1].content), (model::AudioContent{2, sec / 4 + sec / 2}));
    EXPECT_EQ(clips[2].name, "main");
    EXPECT_EQ(clips[2].start, sec + sec / 2);
    EXPECT_EQ(clips[2].end(), 3 * sec);
    // The take's settings are carried over to the copy's new id.
    EXPECT_EQ(e.session()->clip_settings(fresh).bpm, 96.0);
    // The take itself is left as it was.
    EXPECT_TRUE(v.playlists[1] == before.track_by_id(f.vox)->playlists[1]);
    undo_redo(e, before);

    // Nothing of the take lies in the range: nothing is placed or cleared.
    const Session unchanged = *e.session();
    // The take ends at 1.5 s, but the main clip does cover 2..3 s, so clearing the range without
    // placing anything would show as a cut.
    EXPECT_EQ(ok(e, "track.playlist_promote", {{"track", f.vox}, {"playlist", 1}, {"start", 2 * sec}, {"end", 3 * sec}}),
              (Json{{"clips", Json::array()}}));
    EXPECT_TRUE(e.session()->tracks[0].playlists == unchanged.tracks[0].playlists);

    // A damaged active index places nothing and reports no ids.
    PromoteFixture g;
    // The track has just two playlists, so index 7 points at none. The command still succeeds,
    // with an empty list, and the session stays as it was.
    g.s.track_mut(g.vox)->active_playlist = 7;
    Engine damaged(std::move(g.s));
    const Session kept = *damaged.session();
    EXPECT_EQ(ok(damaged, "track.playlist_promote", {{"track", g.vox}, {"playlist", 1}, {"start", 0}, {"end", sec}}),
              (Json{{"clips", Json::array()}}));
    EXPECT_TRUE(*damaged.session() == kept);
}

TEST(TrackCommandsPlaylists, promote_refuses_bad_arguments_and_changes_nothing) {
    PromoteFixture f;
    const std::uint64_t vox = f.vox;
    Engine e(std::move(f.s));
    // A valid range that `with` adds to the cases about other arguments, so that those cannot fail
    // because of a missing range.
    const Json range = {{"start", 48000}, {"end", 96000}};
    // Values already in a case win over the shared range.
    const auto with = [&](Json args) {
        for (const auto& [k, v] : range.items())
            if (!args.contains(k)) args[k] = v;
        return args;
    };
    // Only a whole number from 0 up counts as an index: -1, "1" and 1.5 get the message for a
    // missing one. The last three cases skip `with` and show that an empty range is refused just
    // like an incomplete one.
    const struct {
        Json args;
        std::string_view message;
    } cases[] = {
        {with({{"playlist", 1}}), "`track` required"},
        {with({{"track", "Bass"}, {"playlist", 1}}), "no track named `Bass`"},
        {with({{"track", 99}, {"playlist", 1}}), "no track with id 99"},
        {with({{"track", vox}}), "`playlist` index required"},
        {with({{"track", vox}, {"playlist", -1}}), "`playlist` index required"},
        {with({{"track", vox}, {"playlist", "1"}}), "`playlist` index required"},
        {with({{"track", vox}, {"playlist", 1.5}}), "`playlist` index required"},
        {with({{"track", vox}, {"playlist", 0}}), "that playlist is already active"},
        {with({{"track", vox}, {"playlist", 2}}), "no such playlist"},
        {{{"track", vox}, {"playlist", 1}, {"start", 48000}, {"end", 48000}}, "give `start` and `end`"},
        {{{"track", vox}, {"playlist", 1}, {"start", 48000}}, "give `start` and `end`"},
        {{{"track", vox}, {"playlist", 1}}, "give `start` and `end`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fails(e, "track.playlist_promote", c.args),
                  fmt::format("bad parameters for `track.playlist_promote`: {}", c.message))
            << c.args.dump();
}

// ---- split into mono ------------------------------------------------------------------------------------

audio_io::AudioBuffer level_per_channel(std::size_t channels, std::size_t frames) {
    // Channel c has the level 0.1 * (c + 1), so the value tells which channel was taken: 0.2 is
    // the second.
    audio_io::AudioBuffer b;
    b.sample_rate = 48000;
    for (std::size_t c = 0; c < channels; ++c) b.channels.emplace_back(frames, 0.1f * static_cast<float>(c + 1));
    return b;
}

TEST(TrackCommandsSplit, stereo_in_memory_gives_left_and_right) {
    Session s = empty();
    const auto gtr = add(s, TrackKind::Audio, ChannelFormat::stereo(), "Gtr");
    const auto src = add_audio_source(s, "Gtr take.wav", level_per_channel(2, 100), std::nullopt, model::FileFormat::Wav);
    // Both clips read the same source, so that a split making one new source per clip would be
    // noticed.
    add_clip(s, gtr, "Gtr take", 0, 100, src);
    add_clip(s, gtr, "Gtr take", 200, 100, src);
    Engine e(std::move(s));
    const Session before = *e.session();

    const Json r = ok(e, "track.split_into_mono", {{"track", gtr}});
    ASSERT_EQ(r["tracks"].size(), 2u);
    const Track& left = track(e, r["tracks"][0].get<std::uint64_t>());
    const Track& right = track(e, r["tracks"][1].get<std::uint64_t>());
    EXPECT_EQ(names(e), (std::vector<std::string>{"Gtr", "Gtr.L", "Gtr.R"}));
    // The two mono tracks are panned hard left and hard right, which keeps each channel on its
    // side.
    EXPECT_EQ(left.mixer.pan, std::vector<float>{-1.0f});
    EXPECT_EQ(right.mixer.pan, std::vector<float>{1.0f});
    EXPECT_EQ(left.comments, "source_channel=0");
    EXPECT_EQ(right.comments, "source_channel=1");
    EXPECT_EQ(left.active()->clips[0].name, "Gtr take.L");
    EXPECT_EQ(right.active()->clips[1].name, "Gtr take.R");
    const auto left_src = std::get<model::AudioContent>(left.active()->clips[0].content).source;
    const auto right_src = std::get<model::AudioContent>(right.active()->clips[0].content).source;
    // The left track goes on using the stereo source; only the right channel is taken out into a
    // new mono source.
    EXPECT_EQ(left_src, src);
    EXPECT_NE(right_src, src);
    // Both clips on the right track share the one new source, hence two sources in the session and
    // not three.
    EXPECT_EQ(std::get<model::AudioContent>(right.active()->clips[1].content).source, right_src);
    EXPECT_EQ(e.session()->sources.size(), 2u);
    EXPECT_EQ(e.session()->sources.back().name, "Gtr take.R");
    const auto& audio = e.session()->audio_map.find(right_src)->second;
    ASSERT_EQ(audio->channels.size(), 1u);
    EXPECT_FLOAT_EQ(audio->channels[0][0], 0.2f);
    // The stereo track itself does not change at all; it is neither hidden nor made inactive, as a
    // commit would do.
    EXPECT_TRUE(track(e, gtr) == before.tracks[0]);
    undo_redo(e, before);
}

TEST(TrackCommandsSplit, surround_unsuitable_and_unloaded_tracks) {
    Session s = empty();
    const auto wide = add(s, TrackKind::Audio, ChannelFormat::of(ChannelFormat::Kind::Surround51), "Wide");
    const auto mono = add(s, TrackKind::Audio, ChannelFormat::mono(), "Mono");
    const auto midi = add(s, TrackKind::Midi, ChannelFormat::mono(), "Keys");
    const auto aux = add(s, TrackKind::Aux, ChannelFormat::stereo(), "Aux");
    const auto disk = add(s, TrackKind::Audio, ChannelFormat::stereo(), "Disk");
    const auto src = add_audio_source(s, "six.wav", level_per_channel(6, 10), std::nullopt, model::FileFormat::Wav);
    add_clip(s, wide, "w", 0, 10, src);
    // This source is only listed and has no audio in the session. Its right channel therefore
    // cannot be taken out, which is what the refusal at the end of the test needs.
    model::Source on_disk;
    on_disk.id = s.alloc_id();
    on_disk.name = "Far";
    s.sources.push_back(on_disk);
    add_clip(s, disk, "d", 0, 10, on_disk.id);
    Engine e(std::move(s));

    // A mono audio track, a MIDI track and an aux are passed over without an error.
    EXPECT_EQ(ok(e, "track.split_into_mono", {{"tracks", {mono, midi, aux}}})["tracks"], Json::array());
    const Json r = ok(e, "track.split_into_mono", {{"track", wide}});
    ASSERT_EQ(r["tracks"].size(), 6u);
    // With more than two channels the new tracks are numbered from 1 instead of being called L and
    // R.
    EXPECT_EQ(track(e, r["tracks"][0].get<std::uint64_t>()).name, "Wide.1");
    EXPECT_EQ(track(e, r["tracks"][5].get<std::uint64_t>()).name, "Wide.6");
    EXPECT_EQ(track(e, r["tracks"][0].get<std::uint64_t>()).mixer.pan, std::vector<float>{-1.0f});
    EXPECT_EQ(track(e, r["tracks"][5].get<std::uint64_t>()).mixer.pan, std::vector<float>{1.0f});

    // A channel that cannot be taken out is refused rather than played wrong.
    EXPECT_EQ(fails(e, "track.split_into_mono", {{"tracks", {wide, disk}}}),
              "bad parameters for `track.split_into_mono`: `Far` is not loaded, so channel R cannot be split off");
}

// ---- commit and bounce ----------------------------------------------------------------------------------

// Renders a constant level on two channels and remembers the range asked.
struct FakeRenderer final : TrackRenderer {
    // Mutable because `render_track` is const but has to note what it was asked.
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    std::expected<audio_io::AudioBuffer, CommandError> render_track(const Session&, const Track&, std::int64_t start,
                                                                    std::int64_t end) const override {
        asked.emplace_back(start, end);
        audio_io::AudioBuffer b;
        b.sample_rate = 48000;
        // One frame for each frame of the range, so the length of a committed clip shows the range
        // that was rendered.
        b.channels.assign(2, std::vector<float>(static_cast<std::size_t>(end - start), 0.25f));
        return b;
    }
};

struct FakeRendererScope {
    // The order of these two members matters: `fake` must exist before the next line installs it
    // and stores the renderer it replaces. The renderer is shared by the whole program, so the
    // destructor has to put the old one back for later tests.
    std::shared_ptr<FakeRenderer> fake = std::make_shared<FakeRenderer>();
    std::shared_ptr<const TrackRenderer> old = set_track_renderer(fake);
    ~FakeRendererScope() { set_track_renderer(old); }
};

Session commit_session(std::uint64_t& gtr, std::uint64_t& empty_track) {
    Session s = empty();
    gtr = add(s, TrackKind::Audio, ChannelFormat::stereo(), "Gtr");
    empty_track = add(s, TrackKind::Audio, ChannelFormat::mono(), "Empty");
    add_clip(s, gtr, "c", 48000, 9 * 48000);  // ends at 10 s
    auto& mixer = s.track_mut(gtr)->mixer;
    // Volume, output and send are what a commit should carry over to the new track, and the insert
    // is what it should leave behind.
    mixer.volume_db = -6.0f;
    mixer.output = Route::hardware("Out 3-4");
    mixer.sends[2] = model::SendSlot::make(Route::main());
    mixer.inserts[0] = model::Insert::make("eq");
    return s;
}

TEST(TrackCommandsCommit, without_a_renderer_nothing_changes) {
    std::uint64_t gtr = 0, none = 0;
    Engine e(commit_session(gtr, none));
    const auto old = set_track_renderer(nullptr);
    EXPECT_EQ(fails(e, "track.commit", {{"track", gtr}}), "unsupported: track rendering is not available in this build");
    // A track without clips is skipped before a renderer is needed, so the missing renderer does
    // not matter here.
    EXPECT_EQ(ok(e, "track.bounce", {{"track", none}})["tracks"], Json::array());
    // Put back by hand, as a later test renders with the installed one.
    set_track_renderer(old);
}

TEST(TrackCommandsCommit, renders_two_seconds_past_the_last_clip) {
    FakeRendererScope scope;
    std::uint64_t gtr = 0, none = 0;
    Engine e(commit_session(gtr, none));
    const Session before = *e.session();
    // The empty track is listed first but skipped, so one track comes back and the renderer is
    // asked once.
    const Json r = ok(e, "track.commit", {{"tracks", {none, gtr}}});
    ASSERT_EQ(r["tracks"].size(), 1u);
    ASSERT_EQ(scope.fake->asked.size(), 1u);
    // The render starts at 0 and not at the clip's start of 1 s, and ends at 10 + 2 = 12 s. The
    // new clip can thus start at 0 and still line up.
    EXPECT_EQ(scope.fake->asked[0], (std::pair<std::int64_t, std::int64_t>{0, 12 * 48000}));

    const auto id = r["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(names(e), (std::vector<std::string>{"Gtr", "Gtr.cm", "Empty"}));
    const Track& cm = track(e, id);
    EXPECT_EQ(cm.format, ChannelFormat::stereo());
    // The mixer settings move to the new track, while the insert slot is empty: a render leaves
    // the fader out, so the fader still has to act on the result.
    EXPECT_EQ(cm.mixer.volume_db, -6.0f);
    EXPECT_EQ(cm.mixer.output, Route::hardware("Out 3-4"));
    EXPECT_TRUE(cm.mixer.sends[2]);
    EXPECT_FALSE(cm.mixer.inserts[0]);
    ASSERT_EQ(cm.active()->clips.size(), 1u);
    const model::Clip& clip = cm.active()->clips[0];
    EXPECT_EQ(clip.name, "Gtr.cm");
    EXPECT_EQ(clip.start, 0);
    EXPECT_EQ(clip.length, 12 * 48000);
    const auto source = std::get<model::AudioContent>(clip.content).source;
    EXPECT_EQ(e.session()->sources.back().id, source);
    EXPECT_EQ(e.session()->sources.back().name, "Gtr.cm");
    EXPECT_EQ(e.session()->audio_map.find(source)->second->channels[0].size(), 12u * 48000u);
    // The source track is kept, but hidden and inactive, so the part is not heard twice.
    EXPECT_TRUE(track(e, gtr).hidden);
    EXPECT_TRUE(track(e, gtr).inactive);
    undo_redo(e, before);

    // Bounce behaves exactly as commit.
    ok(e, "edit.undo");
    const Json bounced = ok(e, "track.bounce", {{"track", gtr}});
    // The result holds track ids, so equality also shows that the undo put the id counter back.
    EXPECT_EQ(bounced, r);
}

// The installed renderer is the mixing engine's: a mono track commits to its
// own signal, sample for sample, followed by two seconds of silence.
TEST(TrackCommandsCommit, the_mixing_engine_renders_a_mono_track_exactly) {
    Session s = empty();
    const auto vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
    audio_io::AudioBuffer audio;
    audio.sample_rate = s.sample_rate;
    audio.channels.assign(1, std::vector<float>(4800));
    // A sine changes from frame to frame, so a render shifted by one frame would not pass.
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i) {
        audio.channels[0][i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    // Copied here because the buffer is moved into the session on the next line.
    const auto expected = audio.channels[0];
    const auto source = add_audio_source(s, "vox.wav", std::move(audio), std::nullopt, model::FileFormat::Wav);
    add_clip(s, vox, "v", 1000, 4800, source);
    s.track_mut(vox)->mixer.volume_db = -12.0f;  // the mixer stays out of the render
    Engine e(std::move(s));
    const Json r = ok(e, "track.commit", {{"track", vox}});
    ASSERT_EQ(r["tracks"].size(), 1u);
    const Track& cm = track(e, r["tracks"][0].get<std::uint64_t>());
    const auto id = std::get<model::AudioContent>(cm.active()->clips.at(0).content).source;
    const auto& rendered = e.session()->audio_map.find(id)->second->channels;
    ASSERT_EQ(rendered.size(), 1u);
    // 1000 frames of lead, 4800 of signal and 96000 of tail make 101800.
    ASSERT_EQ(rendered[0].size(), std::size_t{1000 + 4800 + 2 * 48000});
    // Compared for exact equality, with no tolerance. ASSERT stops at the first frame that differs
    // instead of reporting thousands.
    for (std::size_t i = 0; i < rendered[0].size(); ++i) {
        const float want = i >= 1000 && i < 5800 ? expected[i - 1000] : 0.0f;
        ASSERT_EQ(rendered[0][i], want) << i;
    }
}

TEST(TrackCommandsCommit, skips_and_limits) {
    FakeRendererScope scope;
    Session s = empty();
    const auto midi = add(s, TrackKind::Midi, ChannelFormat::mono(), "Keys");
    const auto vca = add(s, TrackKind::Vca, ChannelFormat::mono(), "V");
    const auto neg = add(s, TrackKind::Audio, ChannelFormat::mono(), "Neg");
    const auto huge = add(s, TrackKind::Audio, ChannelFormat::mono(), "Huge");
    add_clip(s, midi, "m", 0, 100);
    add_clip(s, vca, "v", 0, 100);
    // This clip ends at -400, so nothing of it lies after the start of the session.
    add_clip(s, neg, "n", -500, 100);
    // 2^28 frames are about 5592.4 s at 48000 Hz, already more than the 5592 s allowed.
    add_clip(s, huge, "h", 0, std::int64_t{1} << 28);
    Engine e(std::move(s));
    // The MIDI track, the VCA and the track with no material after zero are skipped without an
    // error.
    EXPECT_EQ(ok(e, "track.commit", {{"tracks", {midi, vca, neg}}})["tracks"], Json::array());
    // Run as a bounce, yet the message names `track.commit`, under which both commands report.
    EXPECT_EQ(fails(e, "track.bounce", {{"track", huge}}),
              "bad parameters for `track.commit`: `Huge` is too long to commit (at most 5592 s)");
    // The length is checked before rendering, so the renderer was never asked, not even for the
    // long track.
    EXPECT_TRUE(scope.fake->asked.empty());
}

// A bus track plays what is sent to it, which the commit does not render:
// committing it while a track feeds it is refused, with clips or without,
// and nothing changes. With nothing sent to it, it commits as any track with
// clips does.
TEST(TrackCommandsCommit, a_bus_track_fed_by_others_is_refused) {
    FakeRendererScope scope;
    Session s = empty();
    const auto fx = add(s, TrackKind::Aux, ChannelFormat::stereo(), "FX");
    const auto vox = add(s, TrackKind::Audio, ChannelFormat::mono(), "Vox");
    add_clip(s, fx, "old", 0, 48000);
    // Only an id is allocated and no bus is added to the session: the send and the input match by
    // this id alone.
    const std::uint64_t bus = s.alloc_id();
    s.track_mut(fx)->mixer.input = Route::bus(bus);
    s.track_mut(vox)->mixer.sends[0] = model::SendSlot::make(Route::bus(bus));
    Engine e(std::move(s));
    const Session before = *e.session();
    // One refused track stops the whole command; the checks below show that no track was added and
    // nothing was rendered.
    EXPECT_EQ(fails(e, "track.commit", {{"tracks", {vox, fx}}}),
              "bad parameters for `track.commit`: `FX` is not committed: it plays the tracks sent to it, which a "
              "commit does not render");
    EXPECT_EQ(names(e), (std::vector<std::string>{"FX", "Vox"}));
    EXPECT_FALSE(track(e, fx).hidden);
    EXPECT_FALSE(track(e, fx).inactive);
    EXPECT_TRUE(scope.fake->asked.empty());
    // Changes the session directly, not by a command. Verb has no clips, and while an empty track
    // is otherwise skipped without a word, one that is fed by a send is refused.
    const auto bare = e.session_mut().add_track(TrackKind::Aux, ChannelFormat::stereo(), "Verb");
    const std::uint64_t verb_bus = e.session_mut().alloc_id();
    e.session_mut().track_mut(bare)->mixer.input = Route::bus(verb_bus);
    e.session_mut().track_mut(vox)->mixer.sends[1] = model::SendSlot::make(Route::bus(verb_bus));
    EXPECT_EQ(fails(e, "track.commit", {{"track", bare}}),
              "bad parameters for `track.commit`: `Verb` is not committed: it plays the tracks sent to it, which a "
              "commit does not render");

    // Cuts the only feed of FX. Its input is still the bus, so it is the send that counts; the
    // send to Verb remains but does not concern this target.
    e.session_mut().track_mut(vox)->mixer.sends[0].reset();
    EXPECT_EQ(ok(e, "track.commit", {{"track", fx}})["tracks"].size(), 1u);
}

}  // namespace
}  // namespace wavelark::engine
