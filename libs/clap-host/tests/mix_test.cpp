// Hosted CLAP plug-ins through the mixer, as the program runs them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::clap_host {
namespace {

namespace mt = mix::test;

class ThroughMixer : public test::ClapMixerEnv {};

using mt::add_constant_track;
using mt::gain_session;
using mt::render;

TEST_F(ThroughMixer, HostedGainMatchesTheBuiltInGain) {
    const auto hosted = render(gain_session("clap:tovrin.test.gain", "1", -6.0f), 8192);
    const auto builtin = render(gain_session("gain", "gain", -6.0f), 8192);
    const auto dry = render(gain_session("gain", "gain", 0.0f), 8192);
    // The built-in gain glides at the start; both have settled by the end.
    for (std::size_t t = 4096; t < 8192; ++t) ASSERT_EQ(hosted[0][t], builtin[0][t]) << t;
    EXPECT_NEAR(hosted[1][8000] / dry[1][8000], 0.501187f, 1e-5f);
}

TEST_F(ThroughMixer, NotesArriveOnTheirSample) {
    for (const char* id : {"clap:tovrin.test.synth", "clap:tovrin.test.synth-midi"}) {
        const auto out = mt::render_one_note(id);
        std::vector<std::size_t> hits;
        for (std::size_t k = 0; k < out[0].size(); ++k)
            if (out[0][k] != 0.0f) hits.push_back(k);
        EXPECT_EQ(hits, (std::vector<std::size_t>{12000, 18000})) << id;
    }
}

TEST_F(ThroughMixer, PluginLatencyIsCompensated) {
    model::Session s;
    const auto a = add_constant_track(s, 0.25f);
    add_constant_track(s, 0.25f);
    mt::edit_track(s, a).mixer.inserts[0] = model::Insert::make("clap:tovrin.test.latency");
    s.edit.delay_compensation = true;
    const auto out = render(s, 1024);
    EXPECT_EQ(out[0][255], 0.0f);
    EXPECT_FLOAT_EQ(out[0][256], 0.5f);
    EXPECT_FLOAT_EQ(out[1][1000], 0.5f);
}

TEST_F(ThroughMixer, AutomationDrivesParameterOne) {
    EXPECT_NEAR(mt::automated_gain_share("clap:tovrin.test.gain"), 0.1f, 1e-6f);
}

TEST_F(ThroughMixer, SavedStatesRestoreInANewRenderer) {
    mt::expect_saved_states_restore("clap:tovrin.test.gain", "clap:tovrin.test.bad-state");
}

// The test gain's state: its gain in dB, then 1 when its editor turned the
// polarity over (a change of state alone, no parameter).
std::vector<std::uint8_t> gain_state(float db, bool inverted) {
    std::vector<std::uint8_t> bytes(sizeof db);
    std::memcpy(bytes.data(), &db, sizeof db);
    if (inverted) bytes.push_back(1);
    return bytes;
}

// The audio side's plug-in holds a state the session has not stored (its
// editor turned the polarity over): every command that renders hears it and
// a save stores it, whichever the command; without an audio side the
// session's state is what renders hear.
TEST_F(ThroughMixer, RendersAndSavesTakeThePluginsCurrentState) {
    model::Session s;
    s.sample_rate = 48000;
    const auto t = add_constant_track(s, 0.5f, 4800);
    auto insert = model::Insert::make("clap:tovrin.test.gain");
    insert.params["1"] = 0.0f;
    insert.set_state_bytes(gain_state(0.0f, false));
    mt::edit_track(s, t).mixer.inserts[0] = insert;
    engine::Engine engine{std::move(s)};
    const auto folder = std::filesystem::temp_directory_path() / ("clap-live-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A sample of the new track's clip; the commit is undone after (it
    // leaves the committed track inactive).
    auto committed = [&](std::string_view command) {
        auto made = engine.run_command(command, engine::Json{{"tracks", {t}}});
        EXPECT_TRUE(made) << command << ": " << (made ? "" : made.error().message());
        if (!made || (*made)["tracks"].empty()) return 0.0f;
        const model::Session& now = *engine.session();
        const model::Track& fresh = *now.track_by_id((*made)["tracks"][0].get<std::uint64_t>());
        const auto& clip = fresh.active()->clips.front();
        const auto& source = std::get<model::AudioContent>(clip.content).source;
        const float sample = now.audio_map.at(source)->channels.at(0).at(100);
        EXPECT_TRUE(engine.run_command("edit.undo", engine::Json::object()));
        return sample;
    };
    auto bounced = [&] {
        const auto path = folder / "mix.wav";
        EXPECT_TRUE(engine.run_command("file.bounce_mix", engine::Json{{"path", path.string()}, {"bit_depth", "32f"},
                                                                       {"start", 0}, {"end", 4800}}));
        const auto bytes = base::read_file_bytes(path);
        EXPECT_TRUE(bytes);
        auto decoded = audio_io::decode_audio(*bytes, ".wav");
        EXPECT_TRUE(decoded);
        return decoded ? decoded->audio.channels.at(0).at(100) : 0.0f;
    };
    EXPECT_FLOAT_EQ(committed("track.commit"), 0.5f);
    EXPECT_FLOAT_EQ(bounced(), 0.5f);

    const auto live = gain_state(0.0f, true);
    mix::set_live_state_source([&](const mix::LiveStateAsk&) {
        return std::optional(std::vector<mix::LivePluginState>{{t, 0, "clap:tovrin.test.gain", live}});
    });
    EXPECT_FLOAT_EQ(committed("track.commit"), -0.5f);
    EXPECT_FLOAT_EQ(committed("track.bounce"), -0.5f);
    EXPECT_FLOAT_EQ(bounced(), -0.5f);
    const auto saved = folder / "live.wlark";
    ASSERT_TRUE(engine.run_command("session.save_as", engine::Json{{"path", saved.string()}}));
    const std::string stored = base::base64_encode(live);
    EXPECT_EQ(engine.session()->track_by_id(t)->mixer.inserts[0]->state, stored);
    const auto text = base::read_file_text(saved);
    ASSERT_TRUE(text);
    const auto document = base::parse_json(*text);
    ASSERT_TRUE(document);
    bool found = false;
    for (const auto& track : (*document)["tracks"])
        if (track["id"] == t) found = track["mixer"]["inserts"][0]["state"] == stored;
    EXPECT_TRUE(found);

    // The audio side is asked once per render, and once for all the renders
    // and saves of one scope; when it does not answer the stored state is
    // heard and the scope says so.
    int asked = 0;
    std::optional<std::vector<mix::LivePluginState>> answer = std::vector<mix::LivePluginState>{
        {t, 0, "clap:tovrin.test.gain", gain_state(0.0f, false)}};
    mix::set_live_state_source([&](const mix::LiveStateAsk&) {
        ++asked;
        return answer;
    });
    EXPECT_FLOAT_EQ(committed("track.commit"), 0.5f);
    EXPECT_EQ(asked, 1);
    {
        const mix::LiveStatesOnce once;
        EXPECT_FLOAT_EQ(committed("track.commit"), 0.5f);
        EXPECT_FLOAT_EQ(bounced(), 0.5f);
        ASSERT_TRUE(engine.run_command("session.save", engine::Json::object()));
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(once.unanswered());
    }
    answer.reset();
    {
        const mix::LiveStatesOnce once;
        EXPECT_FLOAT_EQ(committed("track.commit"), 0.5f);  // the state the save before stored
        EXPECT_FLOAT_EQ(bounced(), 0.5f);
        EXPECT_EQ(asked, 3);
        EXPECT_TRUE(once.unanswered());
    }
    mix::set_live_state_source({});
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wavelark::clap_host
