// A CLAP plug-in whose latency follows a parameter (a restart makes the new
// figure known): bounces and the live path compensate by the figure it has
// now, whether the parameter came with the session, with its state or while
// playing.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fake_host.hpp"
#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/clap_host/processor.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/playback/handle.hpp"

namespace wavelark::clap_host {
namespace {

using model::ChannelFormat;
using model::TrackKind;
namespace mt = mix::test;

constexpr std::string_view moving = "clap:tovrin.test.moving-latency";
constexpr std::int64_t click_at = 30000;

// A stereo track holding one sample of 0.25 at `click_at` (the device clamps at 1).
std::uint64_t add_click_track(model::Session& s) {
    const auto id = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    mix::Buffer click(60000, 0.0f);
    click[click_at] = 0.25f;
    mt::add_audio_clip(s, id, mt::add_source(s, {click, click}), 0, 60000);
    return id;
}

std::vector<std::size_t> nonzero(const std::vector<float>& v) {
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < v.size(); ++k)
        if (v[k] != 0.0f) at.push_back(k);
    return at;
}

class MovingLatency : public test::ClapMixerEnv {};

TEST_F(MovingLatency, ItsRowReadsWithoutSlashesAndItsOwnUnit) {
    auto instance = mix::instantiate_plugin(moving, std::nullopt, 48000, 1024, 2);
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->info().params.size(), 1u);
    EXPECT_EQ(instance->info().params[0].name, "Latency");  // its module is "/"
    auto texts = instance->value_texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->text("1", 12000.0f), "12000 samples");
    EXPECT_EQ(texts->text("2", 1.0f), std::nullopt);
    instance.reset();
    EXPECT_EQ(texts->text("1", 12000.0f), std::nullopt);  // the plug-in is gone
}

// The framework example's case: 1 s at first, set to 0.25 s. By the old
// figure the bounce came 0.75 s early, its end silent.
TEST_F(MovingLatency, ABounceIsCompensatedByTheCurrentFigure) {
    struct Case {
        const char* how;
        std::optional<float> param;
        std::optional<std::uint32_t> state;
    };
    for (const Case& c : {Case{"default", std::nullopt, std::nullopt}, Case{"parameter", 12000.0f, std::nullopt},
                          Case{"state", std::nullopt, 12000u}, Case{"both", 6000.0f, 12000u}}) {
        model::Session s;
        const auto t = add_click_track(s);
        auto insert = model::Insert::make(moving);
        if (c.param) insert.params["1"] = *c.param;
        if (c.state) {
            std::uint8_t bytes[4];
            std::memcpy(bytes, &*c.state, 4);
            insert.set_state_bytes(bytes);
        }
        mt::edit_track(s, t).mixer.inserts[0] = insert;
        s.edit.delay_compensation = true;
        const auto out = mix::render_mix_range(s, 0, 60000, 1024);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(nonzero(out[0]), (std::vector<std::size_t>{click_at})) << c.how;
        EXPECT_EQ(nonzero(out[1]), (std::vector<std::size_t>{click_at})) << c.how;
    }
}

// Waits for a condition with a generous deadline, pulling blocks meanwhile.
bool pull_until(const std::function<bool()>& done, const std::function<void()>& pull, int blocks) {
    for (int i = 0; i < blocks; ++i) {
        if (done()) return true;
        pull();
    }
    return done();
}

// While playing, the parameter moves: the audio thread may not restart the
// plug-in, so it lends it to the interface thread and takes it back
// restarted; the other track is then held back by the new figure.
TEST_F(MovingLatency, ThePlayingMixFollowsALatencyThatMoves) {
    playback::test::FakeAudioHost host;
    host.output = playback::test::FakeDeviceSpec{};
    model::Session session = engine::new_session("Latency", 48000);
    const auto delayed = add_click_track(session);
    add_click_track(session);
    session.track_mut(delayed)->mixer.inserts[0] = model::Insert::make(moving);
    session.edit.delay_compensation = true;
    auto handle = playback::PlaybackHandle::start(host, std::make_shared<const model::Session>(session), false);
    std::vector<float> heard;  // the left channel as it left the device
    auto pull = [&] {
        const auto block = host.pull(512, 2);
        for (std::size_t k = 0; k < block.size(); k += 2) heard.push_back(block[k]);
        (void)handle.take_editor_param_edits();  // the interface's frame: restarts what was lent
    };
    handle.publish_session(std::make_shared<const model::Session>(session));
    pull();
    handle.play(0, std::nullopt, std::nullopt);
    heard.clear();  // from the start of playback
    for (int i = 0; i < 8; ++i) pull();
    session.track_mut(delayed)->mixer.inserts[0]->params["1"] = 12000.0f;
    handle.publish_session(std::make_shared<const model::Session>(session));
    // Both clicks leave together once the new figure is in, 12000 late.
    const std::size_t expected = click_at + 12000;
    ASSERT_TRUE(pull_until([&] { return heard.size() > expected + 512; }, pull, 200));
    EXPECT_EQ(nonzero(heard), (std::vector<std::size_t>{expected}));
    EXPECT_FLOAT_EQ(heard[expected], 0.5f);
}

}  // namespace
}  // namespace wavelark::clap_host
