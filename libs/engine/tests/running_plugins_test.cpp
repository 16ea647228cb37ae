// The engine following the hosted plug-ins the audio side runs: what a
// command records and copies holds their states, what a change makes anew,
// what undo and redo keep. The audio side is a stand-in that runs one
// "instance" (a plug-in id and its state bytes) per hosted insert the way
// the playback handle does: made from the record when the place is new to
// it or must be made anew, kept otherwise, and changed by hand as an editor
// changes a state.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <optional>
#include <utility>
#include <vector>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/engine/live_plugins.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::engine {

void PrintTo(const PluginPlace& p, std::ostream* os) { *os << "(" << p.track << ", " << p.slot << ")"; }
void PrintTo(const PluginMove& m, std::ostream* os) {
    *os << "(" << m.from.track << ", " << m.from.slot << ") -> (" << m.to.track << ", " << m.to.slot << ")";
}

namespace {

using test::ok;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* cells = "clap:test.cells";
constexpr const char* other = "clap:test.other";

std::optional<std::string> encoded(const Bytes& bytes) {
    model::Insert insert;
    insert.set_state_bytes(bytes);
    return insert.state.text();
}

model::Insert hosted(std::string_view plugin, const Bytes& state = {}) {
    model::Insert insert = model::Insert::make(plugin);
    insert.set_state_bytes(state);
    return insert;
}

// The audio side as the engine sees it through its live-state source.
struct AudioSide {
    struct Instance {
        std::string plugin;
        model::ChannelFormat format;
        Bytes bytes;
    };
    Engine& engine;
    std::map<PluginPlace, Instance> running;
    int asked = 0;
    // The places of each asking; none: every plug-in.
    std::vector<std::optional<std::vector<PluginPlace>>> places_asked;
    bool answers = true;

    explicit AudioSide(Engine& e) : engine(e) {
        publish();
        mix::set_live_state_source([this](const mix::LiveStateAsk& ask) -> std::optional<std::vector<mix::LivePluginState>> {
            ++asked;
            std::optional<std::vector<PluginPlace>> places;
            if (ask.places) {
                places.emplace();
                for (const mix::LivePlace& p : *ask.places) places->push_back({p.track_id, p.slot});
            }
            places_asked.push_back(places);
            if (!answers) return std::nullopt;
            // As the interface hands over the session asked for before it asks.
            publish(ask.session ? *ask.session : *engine.session());
            std::vector<mix::LivePluginState> out;
            for (const auto& [place, instance] : running)
                if (!places || std::ranges::binary_search(*places, place))
                    out.push_back({place.track, place.slot, instance.plugin, instance.bytes});
            return out;
        });
    }
    ~AudioSide() { mix::set_live_state_source({}); }

    void publish() { publish(*engine.session()); }
    void publish(const model::Session& session) {
        for (const PluginPlace& place : engine.take_plugins_to_remake()) running.erase(place);
        std::map<PluginPlace, Instance> now;
        for (const model::Track& track : session.tracks) {
            auto place_at = [&](std::uint64_t slot, const model::Insert& insert) {
                if (!mix::is_hosted_plugin_id(insert.plugin)) return;
                const PluginPlace place{track.id, slot};
                const auto it = running.find(place);
                if (it != running.end() && it->second.plugin == insert.plugin && it->second.format == track.format) {
                    now.emplace(place, it->second);
                    return;
                }
                Bytes bytes;
                if (insert.state) bytes = *base::base64_decode(*insert.state);
                now.emplace(place, Instance{insert.plugin, track.format, std::move(bytes)});
            };
            for (std::size_t i = 0; i < track.mixer.inserts.size(); ++i)
                if (track.mixer.inserts[i]) place_at(i, *track.mixer.inserts[i]);
            if (track.instrument) place_at(mix::instrument_index, *track.instrument);
        }
        running = std::move(now);
    }
    Json run(std::string_view name, const Json& args = Json::object()) {
        const Json result = ok(engine, name, args);
        publish();
        return result;
    }
    // What an editor does: the running plug-in's state changes, the session hears nothing.
    void edit(std::uint64_t track, std::uint64_t slot, Bytes bytes) { running.at({track, slot}).bytes = std::move(bytes); }
    Bytes at(std::uint64_t track, std::uint64_t slot) const { return running.at({track, slot}).bytes; }
};

struct CellsSession {
    Engine engine{model::new_session("Cells", 48000)};
    std::uint64_t track = 0;
    CellsSession() {
        model::Session& s = engine.session_mut();
        track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        s.track_mut(track)->mixer.inserts[0] = hosted(cells, {1});
        engine.mark_saved();
    }
    const model::Insert& insert(std::uint64_t slot = 0) const {
        return *engine.session()->track_by_id(track)->mixer.inserts[slot];
    }
};

// ---- what a change does to the running plug-ins ---------------------------------

model::Session two_tracks() {
    model::Session s = model::new_session("T", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    const auto b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
    s.track_mut(a)->mixer.inserts[0] = hosted(cells, {1});
    s.track_mut(a)->mixer.inserts[1] = hosted(cells, {2});
    s.track_mut(b)->mixer.inserts[0] = hosted(other);
    s.track_mut(b)->mixer.inserts[1] = model::Insert::make("gain");  // built in: not the audio side's to run
    return s;
}

TEST(PluginTransition, SaysWhatIsGoneMadeRestatedAndMoved) {
    const model::Session from = two_tracks();
    const std::uint64_t a = from.tracks[0].id;
    const std::uint64_t b = from.tracks[1].id;
    using Places = std::vector<PluginPlace>;
    using Moves = std::vector<PluginMove>;
    struct Case {
        const char* what;
        void (*change)(model::Session&, std::uint64_t a, std::uint64_t b);
        Places gone, made, restated;
        Moves moved;
    };
    const Case cases[] = {
        {"nothing", [](model::Session&, std::uint64_t, std::uint64_t) {}, {}, {}, {}, {}},
        {"a parameter and a bypass", [](model::Session& s, std::uint64_t a, std::uint64_t) {
             s.track_mut(a)->mixer.inserts[0]->params["1"] = 0.5f;
             s.track_mut(a)->mixer.inserts[1]->bypass = true;
         }, {}, {}, {}, {}},
        {"a state", [](model::Session& s, std::uint64_t a, std::uint64_t) {
             s.track_mut(a)->mixer.inserts[1]->set_state_bytes(Bytes{9});
         }, {}, {}, {{a, 1}}, {}},
        {"removed", [](model::Session& s, std::uint64_t a, std::uint64_t) { s.track_mut(a)->mixer.inserts[0].reset(); },
         {{a, 0}}, {}, {}, {}},
        {"another plug-in", [](model::Session& s, std::uint64_t, std::uint64_t b) {
             s.track_mut(b)->mixer.inserts[0] = hosted(cells);
         }, {{b, 0}}, {{b, 0}}, {}, {}},
        {"a built-in replaced by a hosted one", [](model::Session& s, std::uint64_t, std::uint64_t b) {
             s.track_mut(b)->mixer.inserts[1] = hosted(other);
         }, {}, {{b, 1}}, {}, {}},
        {"another width: made again", [](model::Session& s, std::uint64_t, std::uint64_t b) {
             s.track_mut(b)->format = model::ChannelFormat::stereo();
         }, {{b, 0}}, {{b, 0}}, {}, {}},
        {"a track deleted", [](model::Session& s, std::uint64_t a, std::uint64_t) {
             s.tracks.erase_if([a](const model::Track& t) { return t.id == a; });
         }, {{a, 0}, {a, 1}}, {}, {}, {}},
        {"moved to a free slot", [](model::Session& s, std::uint64_t a, std::uint64_t) {
             auto& inserts = s.track_mut(a)->mixer.inserts;
             std::swap(inserts[0], inserts[5]);
         }, {{a, 0}}, {{a, 5}}, {}, {{{a, 0}, {a, 5}}}},
        {"two of one plug-in exchanged", [](model::Session& s, std::uint64_t a, std::uint64_t) {
             auto& inserts = s.track_mut(a)->mixer.inserts;
             std::swap(inserts[0], inserts[1]);
         }, {}, {}, {{a, 0}, {a, 1}}, {{{a, 1}, {a, 0}}, {{a, 0}, {a, 1}}}},
        // A copy leaves its original in place: nothing moved.
        {"a track copied", [](model::Session& s, std::uint64_t a, std::uint64_t) {
             model::Track copy = *std::as_const(s).track_by_id(a);
             copy.id = s.alloc_id();
             s.tracks.push_back(std::move(copy));
         }, {}, {{from.next_id, 0}, {from.next_id, 1}}, {}, {}},
    };
    for (const Case& c : cases) {
        model::Session to = from;
        c.change(to, a, b);
        const PluginTransition t = plugin_transition(from, to);
        EXPECT_EQ(t.gone, c.gone) << c.what;
        EXPECT_EQ(t.made, c.made) << c.what;
        EXPECT_EQ(t.restated, c.restated) << c.what;
        EXPECT_EQ(t.moved, c.moved) << c.what;
    }
    // Another rate makes every plug-in again.
    model::Session to = from;
    to.sample_rate = 44100;
    const PluginTransition t = plugin_transition(from, to);
    EXPECT_EQ(t.gone, (Places{{a, 0}, {a, 1}, {b, 0}}));
    EXPECT_EQ(t.made, t.gone);
}

// Inserts of equal records are told apart by their states' writes: an
// exchange of two fresh inserts of one plug-in is two moves, a copy of one
// (its original kept) none, and a fresh insert over one of them none.
TEST(PluginTransition, EqualRecordsExchangedAreTwoMoves) {
    model::Session from = model::new_session("T", 48000);
    const auto a = from.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    from.track_mut(a)->mixer.inserts[0] = hosted(cells);
    from.track_mut(a)->mixer.inserts[2] = hosted(cells);
    ASSERT_EQ(*from.tracks[0].mixer.inserts[0], *from.tracks[0].mixer.inserts[2]);
    using Moves = std::vector<PluginMove>;

    model::Session exchanged = from;
    std::swap(exchanged.track_mut(a)->mixer.inserts[0], exchanged.track_mut(a)->mixer.inserts[2]);
    EXPECT_EQ(plugin_transition(from, exchanged).moved, (Moves{{{a, 2}, {a, 0}}, {{a, 0}, {a, 2}}}));

    model::Session copied = from;
    copied.track_mut(a)->mixer.inserts[5] = copied.tracks[0].mixer.inserts[0];
    EXPECT_TRUE(plugin_transition(from, copied).moved.empty());

    model::Session fresh = from;
    fresh.track_mut(a)->mixer.inserts[5] = std::exchange(fresh.track_mut(a)->mixer.inserts[0], hosted(cells));
    EXPECT_EQ(plugin_transition(from, fresh).moved, (Moves{{{a, 0}, {a, 5}}}));
}

// ---- the engine -------------------------------------------------------------------

// The audio side is asked once by an undoable command (not at all for a
// session without hosted plug-ins, nor by a gesture's later commands), and
// an undo asks only when it drops a running plug-in.
TEST(RunningPlugins, TheAudioSideIsAskedOnlyWhereItsStatesCount) {
    Engine plain(model::new_session("Plain", 48000));
    AudioSide quiet(plain);
    quiet.run("track.new", Json::object());
    quiet.run("edit.undo");
    EXPECT_EQ(quiet.asked, 0);
}

TEST(RunningPlugins, AskedOncePerStepAndNotForAnUndoThatDropsNothing) {
    CellsSession s;
    AudioSide audio(s.engine);
    audio.run("mix.volume", {{"tracks", {s.track}}, {"db", -3}});
    EXPECT_EQ(audio.asked, 0);  // nothing of an insert changed
    audio.run("edit.undo");
    EXPECT_EQ(audio.asked, 0);
    ASSERT_TRUE(s.engine.run_command_merged("mix.volume", {{"tracks", {s.track}}, {"db", -4}}, "fader"));
    ASSERT_TRUE(s.engine.run_command_merged("mix.volume", {{"tracks", {s.track}}, {"db", -5}}, "fader"));
    EXPECT_EQ(audio.asked, 0);
    audio.run("mix.insert_remove", {{"track", s.track}, {"slot", 0}});
    EXPECT_EQ(audio.asked, 1);
    audio.run("edit.undo");
    EXPECT_EQ(audio.asked, 1);
}

// A change that leaves every insert place as it was (the same plug-in at
// the same place, nothing dropped, copied or written) does not ask the audio
// side at all, nor makes a plug-in anew: a fader, a mute, a pan, a clip
// moved, an insert bypassed, a track renamed, each undone and redone; a
// gesture of a hundred steps and a script of a hundred commands.
TEST(RunningPlugins, AChangeThatLeavesEveryInsertAsItWasAsksNothing) {
    Engine engine(test::session_with({{{0, 4800}}, {{4800, 4800}}}));
    const std::uint64_t a = engine.session()->tracks[0].id;
    const std::uint64_t b = engine.session()->tracks[1].id;
    const std::uint64_t clip = engine.session()->tracks[1].active()->clips[0].id;
    for (const std::uint64_t t : {a, b}) {
        engine.session_mut().track_mut(t)->mixer.inserts[0] = hosted(cells, {1});
        engine.session_mut().track_mut(t)->mixer.inserts[3] = hosted(other);
    }
    AudioSide audio(engine);
    audio.edit(a, 0, {5});
    audio.edit(b, 3, {6});
    const std::pair<const char*, Json> changes[] = {
        {"mix.volume", {{"tracks", {a}}, {"db", -3}}},
        {"mix.mute", {{"tracks", {a, b}}}},
        {"mix.pan", {{"tracks", {b}}, {"pan", 0.5}}},
        {"edit.move_clips", {{"clips", {clip}}, {"by", 480}}},
        {"mix.insert_bypass", {{"track", a}, {"slot", 0}}},
        {"track.rename", {{"track", b}, {"name", "Bass"}}},
    };
    for (const auto& [name, args] : changes) {
        audio.run(name, args);
        audio.run("edit.undo");
        audio.run("edit.redo");
    }
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(engine.run_command_merged("mix.volume", {{"tracks", {a}}, {"db", -0.1 * i}}, "fader"));
    engine.clear_merge_key();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(engine.run_command("mix.volume", {{"tracks", {b}}, {"db", -0.1 * i}}));
    EXPECT_TRUE(engine.plugins_to_remake().empty());
    audio.publish();
    EXPECT_EQ(audio.asked, 0);
    EXPECT_EQ(audio.at(a, 0), Bytes{5});
    EXPECT_EQ(audio.at(b, 3), Bytes{6});
}

// Removing one of two inserts asks for that one alone, and so does deleting
// one of two tracks: the others' states are neither asked nor needed.
TEST(RunningPlugins, DroppingOneOfTwoInsertsAsksOnlyForThatOne) {
    using Places = std::optional<std::vector<PluginPlace>>;
    CellsSession s;
    s.engine.session_mut().track_mut(s.track)->mixer.inserts[1] = hosted(other, {2});
    const std::uint64_t second = s.engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    s.engine.session_mut().track_mut(second)->mixer.inserts[0] = hosted(cells, {3});
    AudioSide audio(s.engine);
    audio.edit(s.track, 0, {5});
    audio.edit(s.track, 1, {6});
    audio.run("mix.insert_remove", {{"track", s.track}, {"slot", 1}});
    EXPECT_EQ(audio.places_asked, (std::vector<Places>{std::vector<PluginPlace>{{s.track, 1}}}));
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(s.track, 1), Bytes{6});
    EXPECT_EQ(audio.at(s.track, 0), Bytes{5});  // never made anew

    audio.places_asked.clear();
    audio.edit(second, 0, {7});
    audio.run("track.delete", {{"tracks", {second}}});
    EXPECT_EQ(audio.places_asked, (std::vector<Places>{std::vector<PluginPlace>{{second, 0}}}));
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(second, 0), Bytes{7});
}

// Remove, undo, edit, redo, undo: the insert comes back with what its plug-in
// held each time it went, and is made anew from that.
TEST(RunningPlugins, RemoveAndUndoBringBackTheRunningState) {
    CellsSession s;
    AudioSide audio(s.engine);
    audio.edit(s.track, 0, {5});
    audio.run("mix.insert_remove", {{"track", s.track}, {"slot", 0}});
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(s.track, 0), Bytes{5});
    EXPECT_EQ(s.insert().state, encoded({5}));
    audio.edit(s.track, 0, {7});
    audio.run("edit.redo");
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(s.track, 0), Bytes{7});
    // Undo and redo in the same frame (nothing handed over between them).
    audio.edit(s.track, 0, {8});
    ASSERT_TRUE(s.engine.run_command("edit.redo", Json::object()));
    ASSERT_TRUE(s.engine.run_command("edit.undo", Json::object()));
    audio.publish();
    EXPECT_EQ(audio.at(s.track, 0), Bytes{8});
}

// An undo of a step that set no state leaves the running plug-in's edit
// alone; a state set by a command is made anew, unless the running plug-in
// holds it already (the states stored before a save).
TEST(RunningPlugins, OnlyAStateACommandSetsIsMadeAnew) {
    CellsSession s;
    AudioSide audio(s.engine);
    audio.run("mix.volume", {{"tracks", {s.track}}, {"db", -3}});
    audio.edit(s.track, 0, {4});
    ASSERT_TRUE(s.engine.run_command("edit.undo", Json::object()));
    EXPECT_TRUE(s.engine.plugins_to_remake().empty());
    audio.publish();
    EXPECT_EQ(audio.at(s.track, 0), Bytes{4});

    const std::string running = base::base64_encode(Bytes{4});
    ASSERT_TRUE(s.engine.run_command("mix.insert_state", {{"track", s.track}, {"slot", 0}, {"state", running}}));
    EXPECT_TRUE(s.engine.plugins_to_remake().empty());
    const std::string other_state = base::base64_encode(Bytes{9});
    audio.run("mix.insert_state", {{"track", s.track}, {"slot", 0}, {"state", other_state}});
    EXPECT_EQ(audio.at(s.track, 0), Bytes{9});
}

const dsp::PluginInfo* describe(std::string_view id) {
    static const dsp::PluginInfo cells_info{cells, "Cells", "Cells", {}, dsp::PluginCategory::Other, false};
    return id == cells ? &cells_info : nullptr;
}

// A preset of the same plug-in, a fresh insert of it over itself and a
// state stored by hand: each is made anew; undo brings back what ran
// before, redo what ran before the undo.
TEST(RunningPlugins, StatesSetByAStepComeAndGoWithIt) {
    mix::set_host_describer(mix::PluginHost::Clap, &describe);
    CellsSession s;
    AudioSide audio(s.engine);
    const test::TempFolder folder;
    const std::string preset = (folder.path() / "cells.json").string();
    audio.edit(s.track, 0, {3});
    audio.run("track.save_preset", {{"path", preset}, {"track", s.track}});
    audio.edit(s.track, 0, {6});
    audio.run("track.load_preset", {{"path", preset}, {"tracks", {s.track}}});
    EXPECT_EQ(audio.at(s.track, 0), Bytes{3});
    audio.edit(s.track, 0, {2});
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(s.track, 0), Bytes{6});
    audio.run("edit.redo");
    EXPECT_EQ(audio.at(s.track, 0), Bytes{2});

    audio.run("mix.insert", {{"track", s.track}, {"slot", 0}, {"plugin", cells}});
    EXPECT_EQ(audio.at(s.track, 0), Bytes{});
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(s.track, 0), Bytes{2});
    mix::set_host_describer(mix::PluginHost::Clap, nullptr);
}

// A copy holds the running state; a plug-in made again for another width
// keeps its state, there and back.
TEST(RunningPlugins, CopiesAndWidthsKeepTheRunningState) {
    CellsSession s;
    AudioSide audio(s.engine);
    audio.edit(s.track, 0, {5});
    const Json made = audio.run("track.duplicate", {{"tracks", {s.track}}});
    const std::uint64_t copy = made["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(audio.at(copy, 0), Bytes{5});
    EXPECT_EQ(s.engine.session()->track_by_id(copy)->mixer.inserts[0]->state, encoded({5}));

    audio.run("track.change_width", {{"tracks", {s.track}}, {"format", "mono"}});
    EXPECT_EQ(audio.at(s.track, 0), Bytes{5});
    audio.edit(s.track, 0, {6});
    audio.run("edit.undo");
    EXPECT_EQ(s.engine.session()->track_by_id(s.track)->format, model::ChannelFormat::stereo());
    EXPECT_EQ(audio.at(s.track, 0), Bytes{6});
}

// What a command writes or copies is told by the state's write, not by its
// text: a fresh insert of the same plug-in over one that stored no state, a
// preset holding the very state the session stored, two inserts of equal
// records exchanged or copied with their track. Each running plug-in's own
// state goes where the command takes its insert, though the records could
// not tell them apart.
TEST(RunningPlugins, WritesNotTextsTellWhatAChangeCopiesOrSets) {
    mix::set_host_describer(mix::PluginHost::Clap, &describe);
    const test::TempFolder folder;
    {
        SCOPED_TRACE("a fresh insert over one that stored no state");
        Engine engine(model::new_session("Fresh", 48000));
        const auto t = engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        engine.session_mut().track_mut(t)->mixer.inserts[0] = hosted(cells);
        AudioSide audio(engine);
        audio.edit(t, 0, {4});
        audio.run("mix.insert", {{"track", t}, {"slot", 0}, {"plugin", cells}});
        EXPECT_EQ(audio.at(t, 0), Bytes{});
        audio.run("edit.undo");
        EXPECT_EQ(audio.at(t, 0), Bytes{4});
    }
    {
        SCOPED_TRACE("a preset of the stored state");
        CellsSession s;
        AudioSide audio(s.engine);
        const std::string preset = (folder / "stored.json").string();
        audio.run("track.save_preset", {{"path", preset}, {"track", s.track}});  // runs what was stored: {1}
        audio.edit(s.track, 0, {6});
        audio.run("track.load_preset", {{"path", preset}, {"tracks", {s.track}}});
        EXPECT_EQ(audio.at(s.track, 0), Bytes{1});
        audio.run("edit.undo");
        EXPECT_EQ(audio.at(s.track, 0), Bytes{6});
        // A preset of what runs already changes nothing: no step.
        audio.run("edit.redo");
        const std::size_t steps = s.engine.undo_stack().size();
        audio.run("track.load_preset", {{"path", preset}, {"tracks", {s.track}}});
        EXPECT_EQ(s.engine.undo_stack().size(), steps);
    }
    {
        SCOPED_TRACE("two equal records exchanged, then copied with their track");
        Engine engine(model::new_session("Pair", 48000));
        const auto t = engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        engine.session_mut().track_mut(t)->mixer.inserts[0] = hosted(cells);
        engine.session_mut().track_mut(t)->mixer.inserts[1] = hosted(cells);
        AudioSide audio(engine);
        audio.edit(t, 0, {1});
        audio.edit(t, 1, {2});
        audio.run("mix.insert_move", {{"track", t}, {"from", 0}, {"to", 1}});
        EXPECT_EQ(audio.at(t, 0), Bytes{2});
        EXPECT_EQ(audio.at(t, 1), Bytes{1});
        audio.run("edit.undo");
        EXPECT_EQ(audio.at(t, 0), Bytes{1});
        EXPECT_EQ(audio.at(t, 1), Bytes{2});
        const Json made = audio.run("track.duplicate", {{"tracks", {t}}});
        const std::uint64_t copy = made["tracks"][0].get<std::uint64_t>();
        EXPECT_EQ(audio.at(copy, 0), Bytes{1});
        EXPECT_EQ(audio.at(copy, 1), Bytes{2});
        // The copies are records of their own now: a copy of one names it alone.
        audio.edit(copy, 1, {3});
        const Json again = audio.run("track.duplicate", {{"tracks", {copy}}});
        EXPECT_EQ(audio.at(again["tracks"][0].get<std::uint64_t>(), 1), Bytes{3});
        EXPECT_TRUE(states_apart(*engine.session()));
    }
    mix::set_host_describer(mix::PluginHost::Clap, nullptr);
}

// Two inserts of one plug-in whose records are equal (both fresh, or the
// copies a duplicate made) exchanged, then one edited where it went: undo
// takes each running state back to its own slot, redo to the other, and so
// do the next edit, undo and redo, and a chain through a track reorder.
TEST(RunningPlugins, AlikeInsertsExchangedKeepTheirOwnStates) {
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "a duplicate's copies" : "two fresh inserts");
        Engine engine(model::new_session("Alike", 48000));
        std::uint64_t t = engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        engine.session_mut().track_mut(t)->mixer.inserts[0] = hosted(cells);
        engine.session_mut().track_mut(t)->mixer.inserts[2] = hosted(cells);
        AudioSide audio(engine);
        if (copies) t = audio.run("track.duplicate", {{"tracks", {t}}})["tracks"][0].get<std::uint64_t>();
        const auto track = [&] { return *engine.session()->track_by_id(t); };
        ASSERT_EQ(*track().mixer.inserts[0], *track().mixer.inserts[2]);

        audio.run("mix.insert_move", {{"track", t}, {"from", 0}, {"to", 2}});
        audio.edit(t, 2, {5});  // the insert from slot 0
        audio.run("edit.undo");
        EXPECT_EQ(audio.at(t, 0), Bytes{5});
        EXPECT_EQ(audio.at(t, 2), Bytes{});
        audio.run("edit.redo");
        EXPECT_EQ(audio.at(t, 0), Bytes{});
        EXPECT_EQ(audio.at(t, 2), Bytes{5});

        audio.edit(t, 0, {6});  // the insert from slot 2
        audio.run("edit.undo");
        EXPECT_EQ(audio.at(t, 0), Bytes{5});
        EXPECT_EQ(audio.at(t, 2), Bytes{6});
        audio.run("edit.redo");
        EXPECT_EQ(audio.at(t, 0), Bytes{6});
        EXPECT_EQ(audio.at(t, 2), Bytes{5});

        // A step on top of the exchange, undone with it and redone.
        const std::size_t last = engine.session()->tracks.size() - 1;
        audio.run("track.move", {{"track", t}, {"to", last}});
        ASSERT_EQ(engine.session()->tracks[last].id, t);
        audio.run("edit.undo");
        audio.run("edit.undo");
        EXPECT_EQ(audio.at(t, 0), Bytes{5});
        EXPECT_EQ(audio.at(t, 2), Bytes{6});
        audio.run("edit.redo");
        audio.run("edit.redo");
        EXPECT_EQ(audio.at(t, 0), Bytes{6});
        EXPECT_EQ(audio.at(t, 2), Bytes{5});
        EXPECT_TRUE(states_apart(*engine.session()));
    }
}

// An audio side that does not answer leaves the stored states: the command
// still does what it does.
TEST(RunningPlugins, WithoutAnAnswerTheStoredStatesServe) {
    CellsSession s;
    AudioSide audio(s.engine);
    audio.edit(s.track, 0, {5});
    audio.answers = false;
    audio.run("mix.insert_remove", {{"track", s.track}, {"slot", 0}});
    audio.run("edit.undo");
    EXPECT_EQ(audio.at(s.track, 0), Bytes{1});
}

}  // namespace
}  // namespace wavelark::engine
