// The interface between the engine and the audio side's running plug-ins:
// the audio side holds the session before it is asked for their states, and
// gets the places to make anew with the session.

#include <optional>
#include <utility>
#include <vector>

#include "support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakePlayback;

// The fake link, keeping what was handed over in order.
struct Link final : FakePlayback {
    std::vector<std::string> calls;
    std::vector<engine::PluginPlace> remade;
    void publish_session(const engine::SessionSnapshot& session) override {
        FakePlayback::publish_session(session);
        calls.push_back("publish");
    }
    std::optional<std::vector<PluginStateBytes>> collect_plugin_states() override {
        calls.push_back("collect");
        return FakePlayback::collect_plugin_states();
    }
    void remake_hosted_plugins(std::span<const engine::PluginPlace> places) override {
        remade.insert(remade.end(), places.begin(), places.end());
    }
};

bool scanning = false;

struct App {
    Link* link = nullptr;
    std::unique_ptr<UiApp> app;
    std::uint64_t track = 0;
    App() {
        model::Session s = test::session_with_tracks(1);
        track = s.tracks[0].id;
        model::Insert insert = model::Insert::make("clap:test.cells");
        insert.set_state_bytes(std::vector<std::uint8_t>{1});
        s.track_mut(track)->mixer.inserts[0] = insert;
        auto fake = std::make_unique<Link>();
        link = fake.get();
        link->states = {{track, 0, {1}, "clap:test.cells"}};
        app = std::make_unique<UiApp>(engine::Engine(std::move(s), test::test_rows), std::move(fake));
        (void)hand_session_to_playback(*app);
        link->calls.clear();
    }
    ~App() { mix::set_scan_service({}); }
    void scan(bool on) {
        scanning = on;
        mix::set_scan_service(mix::ScanService{[] { return scanning; }, nullptr});
    }
};

// A change not yet handed over (the same frame): handed over, then asked.
TEST(PluginStatesHandOver, TheAudioSideHoldsTheSessionBeforeItIsAsked) {
    App a;
    ASSERT_TRUE(a.app->run_command("mix.volume", Json{{"tracks", {a.track}}, {"db", -3}}));
    const auto states = current_plugin_states(*a.app);
    ASSERT_TRUE(states);
    EXPECT_EQ(a.link->calls, (std::vector<std::string>{"publish", "collect"}));
    EXPECT_EQ(a.app->transport.synced_revision, a.app->engine.revision());
    // Nothing new: asked at once.
    a.link->calls.clear();
    (void)current_plugin_states(*a.app);
    EXPECT_EQ(a.link->calls, (std::vector<std::string>{"collect"}));
}

// While a scan runs the session cannot be handed over: the audio side is
// asked while its plug-ins are where the session has them, and not once
// they are elsewhere.
TEST(PluginStatesHandOver, WhileAScanRunsStatesComeOnlyFromTheSamePlaces) {
    App a;
    a.scan(true);
    ASSERT_TRUE(a.app->run_command("mix.volume", Json{{"tracks", {a.track}}, {"db", -3}}));
    EXPECT_TRUE(current_plugin_states(*a.app));
    EXPECT_EQ(a.link->calls, (std::vector<std::string>{"collect"}));
    a.link->calls.clear();
    ASSERT_TRUE(a.app->run_command("mix.insert_move", Json{{"track", a.track}, {"from", 0}, {"to", 4}}));
    EXPECT_FALSE(current_plugin_states(*a.app));
    EXPECT_TRUE(a.link->calls.empty());
    a.scan(false);
    EXPECT_TRUE(current_plugin_states(*a.app));
    EXPECT_EQ(a.link->calls, (std::vector<std::string>{"publish", "collect"}));
}

// A state stored other than the running one: the place is made anew with
// the next hand-over; the running one stored back is not.
TEST(PluginStatesHandOver, APlaceToMakeAnewGoesWithTheSession) {
    App a;
    const auto store = [&](std::uint8_t byte) {
        return a.app->run_command("mix.insert_state",
                                  Json{{"track", a.track}, {"slot", 0},
                                       {"state", base::base64_encode(std::vector<std::uint8_t>{byte})}});
    };
    {
        const mix::LiveStatesOnce once;
        mix::LiveStatesOnce::offer(std::vector<mix::LivePluginState>{{a.track, 0, "clap:test.cells", {5}}});
        ASSERT_TRUE(store(5));
        EXPECT_TRUE(a.app->engine.plugins_to_remake().empty());
        ASSERT_TRUE(store(2));
    }
    FrameInput in;
    in.time = 1.0;
    test::FakeHost host;
    a.app->frame_logic(in, host);
    EXPECT_EQ(a.link->remade, (std::vector<engine::PluginPlace>{{a.track, 0}}));
    EXPECT_EQ(a.link->calls, (std::vector<std::string>{"publish"}));
}

}  // namespace
}  // namespace wavelark::desktop_ui
