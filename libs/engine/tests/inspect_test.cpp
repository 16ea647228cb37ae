// The inspection records through the query rows, `file.get_info` and the
// format names they use.

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "family_table_check.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/inspect.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
namespace {

using model::ChannelFormat;
using test::compact;
using test::fails;
using test::ok;

// Checks the JSON records that the inspection commands return, from whole sessions down to single
// clips, along with format names and command table entries. Most tests start from one prepared
// session full of edge values and query it through a wrapper that also proves the query changed
// nothing. Ids in the expected text follow from the order in which that session is built, so a
// change there moves them. NaN values should come out as null, and tests of failing commands use
// the variant without NaN.
constexpr float inspect_nan = std::numeric_limits<float>::quiet_NaN();
// Used as a clip start, where adding the clip's length would overflow; the record has to stop at
// this value instead.
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// Runs a command that must succeed and checks that it neither raises the revision nor adds an undo
// step. A command that edits the session needs `ok` directly, or these checks fail.
Json run_query(Engine& e, std::string_view name, const Json& args = Json::object()) {
    const std::uint64_t revision = e.revision();
    const std::size_t steps = e.undo_stack().size();
    const Json r = ok(e, name, args);
    EXPECT_EQ(e.revision(), revision) << name;
    EXPECT_EQ(e.undo_stack().size(), steps) << name;
    return r;
}

// One mono track "Vox": inserts in slots 0 and 3, a send in slot 1 to a bus,
// a filled and an empty lane, and three clips: NaN gain, length 0, and one at
// the largest start. A failure test needs a session without NaN, which no
// session equals.
model::Session inspected_session(bool with_nan = true) {
    const float nan = with_nan ? inspect_nan : 0.0f;
    model::Session s = model::new_session("Insp", 48000);
    // A mono main output is deliberate: the session record still reports `main_format` as Stereo,
    // which shows the fallback at work.
    s.outputs.front().format = ChannelFormat::mono();
    // Ids are handed out in order: the bus gets 1, the track 2 and the three clips 3, 4 and 5. The
    // expected records contain these numbers.
    const auto bus = s.ensure_bus("FX", ChannelFormat::stereo());
    const auto id = s.add_track(model::TrackKind::Audio, ChannelFormat::mono(), "Vox");
    model::Track& t = *s.track_mut(id);
    model::Insert eq = model::Insert::make("eq");
    eq.params = {{"gain", 1.5f}, {"q", nan}};
    t.mixer.inserts[0] = eq;
    t.mixer.inserts[3] = model::Insert::make("comp");
    t.mixer.sends[1] = model::SendSlot::make(model::Route::bus(bus));
    t.automation_lane_mut(model::AutoParam::volume()).points = {{0, -3.0f}, {4800, 0.5f}};
    // Asking for the lane is enough to create it. It has no points, and the record leaves such a
    // lane out.
    t.automation_lane_mut(model::AutoParam::pan(0));
    auto& clips = t.active()->clips;
    // Source 7 is not in the session's source list. The record simply repeats the number and the
    // offset, so no source is needed.
    model::Clip a = model::Clip::make(s.alloc_id(), "a", 48000, 100, model::AudioContent{7, 10});
    a.gain_db = nan;
    // The second point turns into `[50,null]`: a NaN inside a list keeps its place instead of
    // dropping the point.
    a.gain_env = {{0, 1.0f}, {50, nan}};
    model::Clip b = model::Clip::make(s.alloc_id(), "b", 96000, 1, model::AudioContent{7, 0});
    // The length is set after the clip is made, so its end equals its start, 96000.
    b.length = 0;
    b.time_locked = true;
    // The end would be the largest 64-bit value plus 10; the record gives that value itself, and
    // so does `length_samples` for the session.
    model::Clip c = model::Clip::make(s.alloc_id(), "c", i64_max, 10, model::MidiContent{});
    clips.push_back(a);
    clips.push_back(b);
    clips.push_back(c);
    return s;
}

TEST(QueryCommandsInspect, TrackRecordAtBothLevels) {
    Engine e(inspected_session());
    const Json summary = run_query(e, "session.inspect")["tracks"][0];
    const Json full = run_query(e, "session.inspect", {{"detail", "full"}})["tracks"][0];
    // Compared as text, so key order, number format and nulls are fixed too. At this level
    // `params` is null and `points` is a count, and `gain_envelope` appears only on the clip that
    // has one.
    EXPECT_EQ(compact(summary),
              R"({"automation":[{"param":"volume","points":2}],"automation_mode":"read","clips":[)"
              R"({"end":48100,"fade_in":0,"fade_out":0,"gain_db":null,"gain_envelope":[[0,1.0],[50,null]],"id":3,"length":100,"locked":false,"muted":false,"name":"a","offset":10,"source":7,"start":48000,"start_time":"0:01.000"},)"
              R"({"end":96000,"fade_in":0,"fade_out":0,"gain_db":0.0,"id":4,"length":0,"locked":true,"muted":false,"name":"b","offset":0,"source":7,"start":96000,"start_time":"0:02.000"},)"
              R"({"end":9223372036854775807,"fade_in":0,"fade_out":0,"gain_db":0.0,"id":5,"length":10,"locked":false,"muted":false,"name":"c","notes":0,"start":9223372036854775807,"start_time":"3202559735019:01.152"}],)"
              R"("format":"Mono","height":"medium","hidden":false,"id":2,"inactive":false,"input":"None",)"
              R"("inserts":[{"bypass":false,"params":null,"plugin":"eq","slot":0},{"bypass":false,"params":null,"plugin":"comp","slot":3}],)"
              R"("kind":"audio","mute":false,"name":"Vox","output":"Main","pan":[0.0],"playlist":"Vox","playlists":1,"record_arm":false,)"
              R"("sends":[{"level_db":0.0,"mute":false,"pan":0.0,"pre_fader":false,"slot":1,"surround":null,"target":{"Bus":1}}],)"
              R"("solo":false,"surround":null,"view":"waveform","volume_db":0.0})");
    // Only the insert parameters and the lane points differ.
    Json expected = summary;
    expected["inserts"][0]["params"] = {{"gain", 1.5}, {"q", nullptr}};
    // An insert without parameters gives an empty object here, so it can be told apart from the
    // null that means they were not listed.
    expected["inserts"][1]["params"] = Json::object();
    // The count of 2 is replaced by the points themselves, each with its position and value.
    expected["automation"][0]["points"] = {{{"at", 0}, {"value", -3.0}}, {{"at", 4800}, {"value", 0.5}}};
    EXPECT_EQ(full, expected);
    // track.inspect is always full, by id or by name.
    EXPECT_EQ(run_query(e, "track.inspect", {{"track", "vox"}}), full);
    EXPECT_EQ(run_query(e, "track.inspect", {{"track", 2}}), full);
}

TEST(QueryCommandsInspect, SessionRecord) {
    Engine e(inspected_session());
    Json r = run_query(e, "session.inspect");
    ASSERT_EQ(r["tracks"].size(), 1u);
    // The track records have their own test; without them the rest of the session fits one exact
    // comparison.
    r.erase("tracks");
    EXPECT_EQ(compact(r),
              R"({"bit_depth":"Int24","busses":[{"format":"Stereo","id":1,"name":"FX"}],"dirty":false,"edit_mode":"Slip",)"
              R"("frame_rate":"30","grid":"1/16 note","groups":[],"length_samples":9223372036854775807,"main_format":"Stereo",)"
              R"("markers":[],"meter":[{"denominator":4,"numerator":4,"tick":0}],"name":"Insp","nudge":"1.000 sec","path":null,)"
              R"("redo":null,"sample_rate":48000,"selection":{"clips":[],"end":0,"start":0,"tracks":[]},"sources":[],)"
              R"("tempo":[{"bpm":120.0,"tick":0}],"tool":"Smart","transport":{"playing":false,"position":0,"recording":false},)"
              R"("undo":null,"zoom":{"samples_per_px":1024.0,"scroll":0}})");
    // Other detail texts give the summary; file.get_info answers it too.
    const Json summary = run_query(e, "session.inspect");
    // Only the exact lower-case text "full" selects the longer record. Other values, even of
    // another type, are accepted without an error.
    for (const Json& detail : {Json("FULL"), Json(true), Json("summary"), Json(nullptr)})
        EXPECT_EQ(run_query(e, "session.inspect", {{"detail", detail}}), summary) << detail.dump();
    EXPECT_EQ(run_query(e, "file.get_info"), summary);
    // None of the queries so far has left an entry in the history.
    EXPECT_TRUE(e.history.empty());

    // The marker is the first edit, so undoing it empties the undo side and fills the redo side;
    // redoing swaps them back.
    ok(e, "markers.add", {{"name", "Verse"}, {"at", 480}});
    ok(e, "edit.undo");
    r = run_query(e, "session.inspect");
    EXPECT_EQ(r["undo"], nullptr);
    EXPECT_FALSE(r["redo"].is_null());
    ok(e, "edit.redo");
    r = run_query(e, "session.inspect");
    // The record gives the title of the latest undo step, which is the one that `edit.undo` would
    // take next.
    EXPECT_EQ(r["undo"], e.undo_stack().back().title);
    EXPECT_EQ(r["redo"], nullptr);
    EXPECT_TRUE(r["dirty"]);
    ASSERT_EQ(r["markers"].size(), 1u);
    EXPECT_EQ(r["markers"][0]["name"], "Verse");
    EXPECT_EQ(r["markers"][0]["kind"], "Marker");
}

TEST(QueryCommandsInspect, FormatNames) {
    // Orders 0, 7 and 9 share the name of the 7th order: a value outside 1 to 6 falls to the last
    // name instead of failing.
    const std::pair<ChannelFormat, std::string_view> names[] = {
        {ChannelFormat::mono(), "Mono"},
        {ChannelFormat::of(ChannelFormat::Kind::Sdds71), "7.1 SDDS"},
        {ChannelFormat::of(ChannelFormat::Kind::Atmos916), "9.1.6"},
        {ChannelFormat::ambisonics(1), "1st Order Ambisonics"},
        {ChannelFormat::ambisonics(6), "6th Order Ambisonics"},
        {ChannelFormat::ambisonics(0), "7th Order Ambisonics"},
        {ChannelFormat::ambisonics(7), "7th Order Ambisonics"},
        {ChannelFormat::ambisonics(9), "7th Order Ambisonics"},
    };
    for (const auto& [format, name] : names) EXPECT_EQ(channel_format_name(format), name) << name;

    // The main output after the renderer's fallback.
    const std::pair<ChannelFormat, std::string_view> mains[] = {
        {ChannelFormat::mono(), "Stereo"},
        {ChannelFormat::ambisonics(3), "3rd Order Ambisonics"},
        {ChannelFormat::ambisonics(5), "Stereo"},
        {ChannelFormat::of(ChannelFormat::Kind::Surround51), "5.1"},
    };
    for (const auto& [format, name] : mains) {
        model::Session s = model::new_session("M", 48000);
        s.outputs.front().format = format;
        Engine e(std::move(s));
        EXPECT_EQ(run_query(e, "session.inspect")["main_format"], name) << name;
    }
    // A session without outputs must not be read through its first one. Here the function is
    // called directly, without an engine.
    model::Session none = model::new_session("M", 48000);
    none.outputs.clear();
    EXPECT_EQ(main_format(none), "Stereo");
}

TEST(QueryCommandsInspect, ClipRecords) {
    // The variant without NaN is needed because this test also runs failing commands.
    model::Session s = inspected_session(false);
    const auto other = s.add_track(model::TrackKind::Midi, ChannelFormat::mono(), "Keys");
    model::Track& keys = *s.track_mut(other);
    keys.comments = "two\nlines";
    keys.instrument = model::Insert::make("synth");
    model::Sequence seq;
    seq.notes = {test::note(60, 0)};
    // Ids 40 and 41 are set by hand, well above those already handed out, so they cannot clash
    // with clips 3 to 5.
    keys.active()->clips.push_back(model::Clip::make(40, "m", 0, 480, model::MidiContent{seq}));
    keys.playlists.push_back(model::Playlist{"alt", {}});
    // This clip lies on a playlist that is not the active one, which matters for the last check of
    // the test.
    keys.playlists.back().clips.push_back(model::Clip::make(41, "hidden", 0, 10, model::AudioContent{7, 0}));
    Engine e(std::move(s));

    const Json audio = run_query(e, "clip.inspect", {{"clip", 3}});
    EXPECT_EQ(audio["track"], 2);
    EXPECT_FALSE(audio.contains("note_list"));
    const Json empty_midi = run_query(e, "clip.inspect", {{"clip", 5}});
    // Clip 5 is a MIDI clip without notes. It still has a `note_list`, an empty one, whereas an
    // audio clip has no such key.
    EXPECT_EQ(empty_midi["note_list"], Json::array());
    const Json midi = run_query(e, "clip.inspect", {{"clip", 40}});
    EXPECT_EQ(midi["track"], other);
    // `notes` stays a count beside the full list, as in the track record.
    EXPECT_EQ(midi["notes"], 1);
    ASSERT_EQ(midi["note_list"].size(), 1u);
    EXPECT_EQ(midi["note_list"][0]["pitch"], 60);

    const Json track = run_query(e, "track.inspect", {{"track", "Keys"}});
    EXPECT_EQ(track["comments"], "two\nlines");
    EXPECT_EQ(track["instrument"], "synth");
    // Both playlists are counted, though only the active one supplies the clips.
    EXPECT_EQ(track["playlists"], 2);
    const Json vox = run_query(e, "track.inspect", {{"track", "Vox"}});
    EXPECT_FALSE(vox.contains("comments"));
    EXPECT_FALSE(vox.contains("instrument"));

    const std::string clip_required = "bad parameters for `clip.inspect`: `clip` id required";
    // Clip 3 exists, yet neither 3.0 nor "3" reaches it: the id has to be a whole number in JSON,
    // and anything else reads like a missing argument.
    for (const Json& bad : {Json(3.0), Json(-1), Json("3"), Json(nullptr)})
        EXPECT_EQ(fails(e, "clip.inspect", {{"clip", bad}}), clip_required) << bad.dump();
    EXPECT_EQ(fails(e, "clip.inspect", Json::object()), clip_required);
    // The clip with id 41 exists, but the search covers active playlists only, so it is reported
    // as unknown.
    EXPECT_EQ(fails(e, "clip.inspect", {{"clip", 41}}), "bad parameters for `clip.inspect`: no such clip");
}

TEST(QueryCommandsInspect, TrackErrorsAndAvailability) {
    Engine e(inspected_session(false));
    // Three kinds of failure are kept apart: no argument, a well-formed id or name that matches
    // nothing, and a value that can be neither, such as -1 or 1.5.
    const struct {
        Json args;
        std::string_view message;
    } cases[] = {
        {Json::object(), "`track` required"},
        {{{"track", 99}}, "no track with id 99"},
        {{{"track", "Nope"}}, "no track named `Nope`"},
        {{{"track", -1}}, "`track` must be a track id or name"},
        {{{"track", 1.5}}, "`track` must be a track id or name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fails(e, "track.inspect", c.args), fmt::format("bad parameters for `track.inspect`: {}", c.message))
            << c.args.dump();

    Engine empty(model::new_session("E", 48000));
    // Availability is checked before the arguments: the same empty arguments gave "`track`
    // required" above, where a track existed.
    EXPECT_EQ(fails(empty, "track.inspect", Json::object()),
              "`track.inspect` is not available: the session has no tracks");
    for (const Json& row : run_query(empty, "engine.commands", {{"filter", "inspect"}}))
        if (row["id"] == "track.inspect") {
            EXPECT_EQ(row["enabled"], false);
            // The listing gives the same reason as the error, so a menu can explain a disabled
            // command without running it.
            EXPECT_EQ(row["disabled_reason"], "the session has no tracks");
        }
}

TEST(QueryCommandsInspect, TableRows) {
    const CommandSpec* get_info = nullptr;
    std::vector<std::string_view> names;
    for (const CommandSpec& row : command_catalog()) {
        // The address is kept for use after the loop, so the catalog has to hold its rows in place
        // beyond this call.
        if (row.name == "file.get_info") get_info = &row;
        if (row.name.ends_with(".inspect") || row.name == "session.format_time" || row.name == "session.audio_health")
            names.push_back(row.name);
    }
    // The comparison is ordered, so moving one of these rows in the catalog fails the test just as
    // adding or removing an inspect command does.
    EXPECT_EQ(names, (std::vector<std::string_view>{"session.inspect", "track.inspect", "clip.inspect",
                                                     "session.format_time", "session.audio_health"}));
    ASSERT_NE(get_info, nullptr);
    EXPECT_EQ(get_info->title, "Get Info...");
    EXPECT_EQ(get_info->menu, "File");
    EXPECT_EQ(get_info->args, "{}");
    // Asking for information is not journaled, not undoable and not marked as a view change.
    EXPECT_FALSE(get_info->journal || get_info->undoable || get_info->view_only);
    // Relies on the rows lying next to each other in memory, with another one after this; it fixes
    // `app.quit` as the direct neighbour.
    EXPECT_EQ((get_info + 1)->name, "app.quit");
}

}  // namespace
}  // namespace wavelark::engine
