// The effect chain and catalogue commands, session templates and export
// preset arguments, through a real Engine.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "../cmd/plugin_lookup.hpp"
#include "command_test_support.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using Slots = std::vector<std::size_t>;
using test::track;

// Holds an engine together with the ids of its two tracks. The session is moved into the engine,
// so tests reach the tracks through these ids.
struct Tracks {
    Engine engine;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

// Both ids are taken before the session is moved into the engine. Track A is mono and B is stereo,
// and both start with free insert slots.
Tracks two_tracks() {
    model::Session s = new_session("Chains", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "B");
    return Tracks{Engine(std::move(s)), a, b};
}

// `i` is the position in the result's `tracks` array, not a track id. Call it on a successful
// result: `operator[]` on a const Json does not add a missing member.
Slots slots_of(const Json& result, std::size_t i) { return result["tracks"][i]["slots"].get<Slots>(); }

TEST(ChainApply, argument_errors) {
    Tracks t = two_tracks();
    const std::string bad = "bad parameters for `qel.chain_apply`: ";
    // A chain that is not a string, an absent one and arguments that are no object share one
    // message. None of the three names a track either, so the chain is what gets reported first.
    for (const Json& args : {Json{{"chain", 5}}, Json::object(), Json::array()})
        EXPECT_EQ(test::run_err(t.engine, "qel.chain_apply", args), bad + "`chain` required (podcast-voice or voice-over)");
    // Chain names compare with case: `podcast-voice` exists, `Podcast-Voice` does not.
    EXPECT_EQ(test::run_err(t.engine, "qel.chain_apply", Json{{"chain", "Podcast-Voice"}, {"track", t.a}}),
              bad + "unknown chain `Podcast-Voice`");
}

TEST(ChainApply, fills_free_slots_until_none_are_left) {
    Tracks t = two_tracks();
    // The same arguments run three times. A strip has ten slots and the chain needs five, so two
    // runs fit and the third must fail.
    const Json args{{"chain", "podcast-voice"}, {"track", t.a}};
    const Json first = test::run_ok(t.engine, "qel.chain_apply", args);
    EXPECT_EQ(first["chain"], "podcast-voice");
    EXPECT_EQ(first["tracks"][0]["track"], t.a);
    EXPECT_EQ(slots_of(first, 0), (Slots{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.engine.undo_stack().back().title, "Apply Effect Chain...");
    // Without `replace` the chain goes into the slots still free, so the second run lands behind
    // the first.
    EXPECT_EQ(slots_of(test::run_ok(t.engine, "qel.chain_apply", args), 0), (Slots{5, 6, 7, 8, 9}));
    // The error calls the track by its name, not its id, and gives both the free and the needed
    // count.
    EXPECT_EQ(test::run_err(t.engine, "qel.chain_apply", args),
              "bad parameters for `qel.chain_apply`: A: 0 free insert slots, the chain needs 5");

    // The chain's values over the catalogue defaults.
    const auto& inserts = track(t.engine, t.a).mixer.inserts;
    // Comparing whole inserts also proves that parameters the chain does not name keep their
    // defaults; checking the three values alone would miss that.
    model::Insert eq = builtin_insert_with_defaults("eq_1band");
    eq.params["type"] = 3.0f;
    eq.params["freq"] = 80.0f;
    eq.params["q"] = 0.707f;
    EXPECT_EQ(inserts[0], eq);
    EXPECT_EQ(inserts[5], eq);
    EXPECT_EQ(inserts[9]->plugin, "maximizer");
    EXPECT_EQ(inserts[9]->params.at("ceiling"), -1.0f);

    // The strip is full here, so this call can only succeed by clearing it first.
    const Json replaced =
        test::run_ok(t.engine, "qel.chain_apply", Json{{"chain", "voice-over"}, {"track", t.a}, {"replace", true}});
    EXPECT_EQ(slots_of(replaced, 0), (Slots{0, 1, 2, 3, 4}));
    const auto& after = track(t.engine, t.a).mixer.inserts;
    // 100 tells the voice-over chain from the podcast one, whose first insert has 80 in the same
    // place.
    EXPECT_EQ(after[0]->params.at("freq"), 100.0f);
    // Replacing empties the whole strip, not just the five slots the new chain takes: the second
    // podcast copy in slots 5 to 9 is gone.
    for (std::size_t i = 5; i < 10; ++i) EXPECT_FALSE(after[i]) << i;
    // Only a JSON true replaces.
    EXPECT_FALSE(test::run_ok(t.engine, "qel.chain_apply",
                              Json{{"chain", "voice-over"}, {"track", t.a}, {"replace", "yes"}})["tracks"]
                     .empty());
    // Slot 9 was empty after the real replace. It is filled now because "yes" counted as no
    // replace and the chain went into slots 5 to 9.
    EXPECT_TRUE(track(t.engine, t.a).mixer.inserts[9]);
}

TEST(ChainApply, around_taken_slots_and_across_tracks) {
    Tracks t = two_tracks();
    test::run_ok(t.engine, "mix.insert", Json{{"track", t.a}, {"slot", 0}, {"plugin", "chorus"}});
    test::run_ok(t.engine, "mix.insert", Json{{"track", t.a}, {"slot", 2}, {"plugin", "saturator"}});
    // The five inserts need not be adjacent. With 0 and 2 taken they go to 1, 3, 4, 5 and 6 in
    // chain order, which leaves 7, 8 and 9 free for the failure below.
    const Json around = test::run_ok(t.engine, "qel.chain_apply", Json{{"chain", "podcast-voice"}, {"track", t.a}});
    EXPECT_EQ(slots_of(around, 0), (Slots{1, 3, 4, 5, 6}));
    EXPECT_EQ(track(t.engine, t.a).mixer.inserts[0]->plugin, "chorus");
    EXPECT_EQ(track(t.engine, t.a).mixer.inserts[2]->plugin, "saturator");

    // The second target lacks room: the whole command fails, the first track included.
    EXPECT_EQ(test::run_err(t.engine, "qel.chain_apply", Json{{"chain", "podcast-voice"}, {"tracks", {t.b, t.a}}}),
              "bad parameters for `qel.chain_apply`: A: 3 free insert slots, the chain needs 5");
    // B comes first in the list and had room for the chain, yet its first slot is still empty, so
    // a failure on a later track leaves the earlier one unchanged.
    EXPECT_FALSE(track(t.engine, t.b).mixer.inserts[0]);

    // Targets may be names or ids, and duplicates are kept: "B" and `t.b` are the same track, so
    // it gets the chain twice and has two rows in the result.
    const Json twice = test::run_ok(t.engine, "qel.chain_apply", Json{{"chain", "voice-over"}, {"tracks", {"B", t.b}}});
    ASSERT_EQ(twice["tracks"].size(), 2u);
    EXPECT_EQ(slots_of(twice, 0), (Slots{0, 1, 2, 3, 4}));
    EXPECT_EQ(slots_of(twice, 1), (Slots{5, 6, 7, 8, 9}));
    EXPECT_EQ(test::run_err(t.engine, "qel.chain_apply", Json{{"chain", "voice-over"}, {"tracks", {999}}}),
              "bad parameters for `qel.chain_apply`: unknown track 999");
}

// Calls `apply_chain` directly on a session, without an engine. That allows slot lists and chains
// which the catalogue and the commands above do not supply.
TEST(ChainApply, apply_chain_clamps_checks_and_keeps_extra_slots) {
    model::Session s = new_session("S", 48000);
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "T");
    // A track read with more slots than a strip has keeps the ones past the tenth.
    s.track_mut(id)->mixer.inserts.resize(12);
    // An insert in the twelfth slot shows whether the list gets cut back to ten.
    s.track_mut(id)->mixer.inserts[11] = builtin_insert_with_defaults("chorus");

    // Both values lie far outside the parameter ranges, one above and one below, so each end of
    // the clamp is tested.
    presets::Chain chain{"c", "t", "e", "", {{"eq_1band", {{"freq", 1e9f}, {"q", -5.0f}}}}};
    const auto placed = apply_chain(s, id, chain, false);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, (Slots{0}));
    const auto& inserts = s.track_by_id(id)->mixer.inserts;
    ASSERT_EQ(inserts.size(), 12u);
    EXPECT_EQ(inserts[11]->plugin, "chorus");
    const dsp::ParamInfo* freq = dsp::builtin_plugin_info("eq_1band")->param("freq");
    // The limits are read from the catalogue instead of being written as numbers, so the test
    // holds when a range changes.
    EXPECT_EQ(inserts[0]->params.at("freq"), freq->max);
    EXPECT_EQ(inserts[0]->params.at("q"), dsp::builtin_plugin_info("eq_1band")->param("q")->min);
    // `gain` is not in the chain, so it must come from the defaults.
    EXPECT_EQ(inserts[0]->params.at("gain"), builtin_insert_with_defaults("eq_1band").params.at("gain"));

    // A shorter list grows to ten slots.
    const auto short_id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "U");
    // Two slots would be room enough for this one-insert chain; the list is still padded to the
    // full strip.
    s.track_mut(short_id)->mixer.inserts.resize(2);
    ASSERT_TRUE(apply_chain(s, short_id, chain, false));
    EXPECT_EQ(s.track_by_id(short_id)->mixer.inserts.size(), 10u);

    presets::Chain unknown_plugin{"c", "t", "e", "", {{"eq_99band", {}}}};
    // The first field of the chain is the name quoted in this error. `apply_chain` returns plain
    // text, without the "bad parameters" prefix that the command puts in front.
    EXPECT_EQ(apply_chain(s, id, unknown_plugin, false).error(), "chain `c` names unknown plugin `eq_99band`");
    presets::Chain unknown_param{"c", "t", "e", "", {{"eq_1band", {{"Freq", 1.0f}}}}};
    // Parameter names compare with case too: `freq` was accepted above, `Freq` is not.
    EXPECT_EQ(apply_chain(s, id, unknown_param, false).error(), "`eq_1band` has no parameter `Freq`");
    EXPECT_EQ(apply_chain(s, 999, chain, false).error(), "no track");
}

TEST(PresetsCommand, lists_the_three_catalogues) {
    Tracks t = two_tracks();
    // The command needs no arguments, and a member it does not know is ignored.
    const Json listing = test::run_ok(t.engine, "qel.presets", Json{{"any", 1}}, false);
    std::vector<std::string> keys;
    for (const auto& [key, value] : listing.items()) keys.push_back(key);
    // Comparing the whole key list makes the test fail when a catalogue is added, not only when
    // one is lost.
    EXPECT_EQ(keys, (std::vector<std::string>{"chains", "export_presets", "templates"}));
    EXPECT_EQ(listing["chains"].size(), 2u);
    EXPECT_EQ(listing["export_presets"].size(), 4u);
    EXPECT_EQ(listing["templates"].size(), 2u);
    EXPECT_EQ(listing["chains"][0], presets::listing(presets::effect_chains()[0]));
    // Listing changes nothing in the session, so it must leave no undo step.
    EXPECT_TRUE(t.engine.history.empty());
}

// ---- session templates ----------------------------------------------------------

TEST(SessionTemplates, podcast_and_voice_over) {
    // The engine starts with another session, so the checks below can only pass if `session.new`
    // replaced it.
    Engine engine(new_session("Old", 48000));
    test::run_ok(engine, "session.new", Json{{"template", "velm-podcast"}, {"name", "Show"}}, false);
    const model::Session& s = *engine.session();
    EXPECT_EQ(s.name, "Show");
    ASSERT_EQ(s.tracks.size(), 4u);
    // The Thai names mean host, guest, music and sound effects. The first two are the voice
    // tracks, which is why the loop below tests for `i < 2`.
    const std::vector<std::string> names = {"พิธีกร", "แขกรับเชิญ", "ดนตรี", "เสียงประกอบ"};
    const presets::Chain& voice = *presets::find_chain("podcast-voice");
    for (std::size_t i = 0; i < 4; ++i) {
        const model::Track& tr = s.tracks[i];
        EXPECT_EQ(tr.name, names[i]);
        EXPECT_EQ(tr.format, i < 2 ? model::ChannelFormat::mono() : model::ChannelFormat::stereo());
        ASSERT_EQ(tr.mixer.inserts.size(), 10u);
        for (std::size_t slot = 0; slot < 10; ++slot) {
            // Voice tracks have the chain in slots 0 to 4 and nothing after it; music and effects
            // have ten empty slots.
            EXPECT_EQ(tr.mixer.inserts[slot].has_value(), i < 2 && slot < 5) << i << " " << slot;
            if (i < 2 && slot < 5) {
                EXPECT_EQ(tr.mixer.inserts[slot]->plugin, voice.inserts[slot].plugin);
            }
        }
    }
    EXPECT_EQ(s.tracks[0].mixer.volume_db, 0.0f);
    EXPECT_EQ(s.tracks[2].mixer.volume_db, -18.0f);
    EXPECT_EQ(s.tracks[3].mixer.volume_db, -8.0f);
    // Looks at a value on the second voice track, since the loop above compares only plug-in ids.
    EXPECT_EQ(s.tracks[1].mixer.inserts[2]->params.at("ratio"), 3.0f);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].name, "รายการ");
    // The members are track ids in session order, so the group covers the four tracks.
    EXPECT_EQ(s.groups[0].members, (std::vector<std::uint64_t>{s.tracks[0].id, s.tracks[1].id, s.tracks[2].id,
                                                              s.tracks[3].id}));
    EXPECT_TRUE(s.groups[0].edit);
    // The group links editing only. With `mix` on, the tracks would no longer be independent in
    // level, though the template sets them apart.
    EXPECT_FALSE(s.groups[0].mix);

    // No name is given this time, so the session is called "Untitled". The sample rate shows that
    // arguments still apply beside a template.
    test::run_ok(engine, "session.new", Json{{"template", "velm-vo"}, {"sample_rate", 44100}}, false);
    // Bound anew because `s` refers to the session before this second `session.new`.
    const model::Session& vo = *engine.session();
    EXPECT_EQ(vo.name, "Untitled");
    EXPECT_EQ(vo.sample_rate, 44100u);
    ASSERT_EQ(vo.tracks.size(), 2u);
    EXPECT_EQ(vo.tracks[0].mixer.inserts[0]->params.at("freq"), 100.0f);
    EXPECT_EQ(vo.tracks[1].mixer.volume_db, -20.0f);
    EXPECT_FALSE(vo.tracks[1].mixer.inserts[0]);
    EXPECT_TRUE(vo.groups.empty());

    // Ids compare exactly: "VELM-VO" is no template and makes a plain session.
    test::run_ok(engine, "session.new", Json{{"template", "VELM-VO"}, {"name", "Plain"}}, false);
    // The whole session is compared, so nothing of a template may remain. It also shows that the
    // sample rate is 48000 when none is given.
    EXPECT_TRUE(*engine.session() == new_session("Plain", 48000));
    // An unknown id is no error: the call succeeds and its value is empty, which `session.new`
    // turns into a plain session.
    EXPECT_FALSE(apply_session_template("X", 48000, "VELM-VO").value());
}

// ---- export preset arguments --------------------------------------------------------

TEST(ExportPresetArguments, fills_only_missing_members) {
    struct Case {
        Json args;
        Json filled;
    };
    // Members already present win: `podcast` fills in 24 bits, but a given "16" stays. A null
    // `loudness` counts as present and stays null. Arguments with a preset that is no string, with
    // no preset, or that are no object come back unchanged.
    const Case cases[] = {
        {{{"preset", "review"}}, {{"preset", "review"}, {"format", "wav"}, {"bit_depth", "16"}, {"loudness", "podcast"}}},
        {{{"preset", "film-handoff"}},
         {{"preset", "film-handoff"}, {"format", "wav"}, {"bit_depth", "24"}, {"loudness", "off"}}},
        {{{"preset", "podcast"}, {"bit_depth", "16"}},
         {{"preset", "podcast"}, {"format", "wav"}, {"bit_depth", "16"}, {"loudness", "podcast"}}},
        {{{"preset", "podcast"}, {"loudness", nullptr}},
         {{"preset", "podcast"}, {"format", "wav"}, {"bit_depth", "24"}, {"loudness", nullptr}}},
        {{{"preset", 3}}, {{"preset", 3}}},
        {Json::array({1}), Json::array({1})},
        {{{"path", "x.wav"}}, {{"path", "x.wav"}}},
    };
    for (const Case& c : cases) {
        const auto filled = apply_export_preset(c.args);
        ASSERT_TRUE(filled) << c.args.dump();
        EXPECT_EQ(*filled, c.filled) << c.args.dump();
        // No preset sets a sample rate, so the one in use is left to the caller. For the array row
        // `contains` is simply false.
        EXPECT_FALSE(filled->contains("sample_rate"));
    }
    // A preset that is a string but unknown is refused, unlike the number 3 above, which passes
    // through.
    EXPECT_EQ(apply_export_preset(Json{{"preset", "mp3"}}).error().message(),
              "bad parameters for `file.bounce_mix`: unknown export preset `mp3` (known: youtube-wav, podcast, "
              "film-handoff, review)");
}

}  // namespace
}  // namespace wavelark::engine
