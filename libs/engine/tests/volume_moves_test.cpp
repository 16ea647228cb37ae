// The commands that move gain into or out of a track's volume lane keep the
// sound in every automation mode: a bounce before and after is the same.
// Where the mode does not play the volume lane (Off, Write) they change
// nothing and say why: moving a -20 dB lane the track does not hear into its
// clips would make it 20 dB quieter.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {
namespace {

using model::AutomationMode;
using model::AutoParam;
using test::second;

constexpr AutomationMode all_modes[] = {AutomationMode::Off,        AutomationMode::Read,  AutomationMode::Touch,
                                        AutomationMode::Latch,      AutomationMode::TouchLatch,
                                        AutomationMode::Write,      AutomationMode::Trim};

// A sine of amplitude 0.5 (RMS 0.354) in both channels.
audio_io::AudioBuffer sine(std::size_t frames) {
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = 48000;
    buffer.channels.assign(2, std::vector<float>(frames));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            buffer.channels[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 * i / 48000.0));
    return buffer;
}

// The renders' block: the fader is read at each block's first and last
// frame, so the volume steps the conversions put at the clip's edges are
// exact only where the edges fall between blocks.
constexpr std::uint64_t block = 512;

// A track "A" whose volume lane falls from -20 to -14 dB over a clip with
// -6 dB of gain, a trim lane at -3 dB and a VCA master "V" with a lane at
// -2 dB; everything in `mode`. Every conversion has gain to move here.
model::Session session_in(AutomationMode mode) {
    model::Session s = new_session("Modes", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "A");
    const auto v = s.add_track(model::TrackKind::Vca, model::ChannelFormat::mono(), "V");
    const auto clip = test::add_audio_clip(s, a, 24 * block, sine(48 * block));
    s.find_clip_mut(clip)->clip->gain_db = -6.0f;
    model::Track& t = *s.track_mut(a);
    t.mixer.automation_mode = mode;
    t.mixer.vca = v;
    t.automation_lane_mut(AutoParam::volume()).set_point(0, -20.0f);
    t.automation_lane_mut(AutoParam::volume()).set_point(second, -14.0f);
    t.automation_lane_mut(AutoParam::trim()).set_point(0, -3.0f);
    model::Track& master = *s.track_mut(v);
    master.mixer.automation_mode = mode;
    master.automation_lane_mut(AutoParam::volume()).set_point(0, -2.0f);
    return s;
}

double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double most = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(static_cast<double>(a[i]) - b[i]));
    return most;
}

struct Conversion {
    std::string_view command;
    Json args;
    // The track the refusal names: empty for the target itself.
    std::string_view named = {};
};

TEST(VolumeMoves, every_conversion_keeps_the_sound_in_every_automation_mode) {
    const std::vector<Conversion> conversions = {
        {"automation.volume_to_clip_gain", {{"track", "A"}, {"start", 0}, {"end", second}}},
        {"automation.clip_gain_to_volume", {{"track", "A"}, {"start", 0}, {"end", second}}},
        {"edit.automation_coalesce_volume_to_clip_gain", {{"tracks", {"A"}}}},
        {"edit.automation_coalesce_clip_gain_to_volume", {{"tracks", {"A"}}}},
        {"track.coalesce_trim", {{"track", "A"}}},
        {"track.coalesce_vca", {{"track", "V"}}, "V"},
    };
    for (const AutomationMode mode : all_modes) {
        const bool plays = model::mode_plays(mode, model::LaneKind::Volume);
        for (const Conversion& c : conversions) {
            SCOPED_TRACE(std::string(c.command) + " in " + std::string(model::variant_name(mode)));
            Engine e(session_in(mode));
            const mix::Channels before = mix::render_mix_range(*e.session(), 0, second, block);
            ASSERT_EQ(before.size(), 2u);
            if (plays) {
                test::ok(e, c.command, c.args);
            } else {
                const std::string lane = c.named.empty() ? "the volume lane" : fmt::format("the volume lane of `{}`", c.named);
                EXPECT_EQ(test::fails(e, c.command, c.args),
                          test::bad_params_text(c.command, fmt::format("{} is not played in automation mode {}", lane,
                                                                       model::variant_name(mode))));
            }
            const mix::Channels after = mix::render_mix_range(*e.session(), 0, second, block);
            ASSERT_EQ(after.size(), 2u);
            EXPECT_NEAR(rms(after[0]), rms(before[0]), 1e-5);
            EXPECT_LT(largest_difference(after[0], before[0]), 1e-5);
        }
    }
}

// With several targets the refusal names the track whose mode does not play
// its lane, and the track that could convert is left alone too.
TEST(VolumeMoves, a_refusal_names_the_track_and_converts_none) {
    model::Session s = session_in(AutomationMode::Read);
    const auto b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "B");
    test::add_audio_clip(s, b, 0, sine(second));
    s.track_mut(b)->mixer.automation_mode = AutomationMode::Write;
    s.track_mut(b)->automation_lane_mut(AutoParam::volume()).set_point(0, -20.0f);
    Engine e(std::move(s));
    EXPECT_EQ(test::fails(e, "automation.volume_to_clip_gain", {{"tracks", {"A", "B"}}, {"start", 0}, {"end", second}}),
              test::bad_params_text("automation.volume_to_clip_gain",
                                    "the volume lane of `B` is not played in automation mode Write"));
    // Without points the lane plays nothing in any mode: the fader alone goes into the clips.
    test::ok(e, "automation.clear", {{"track", "B"}});
    test::ok(e, "edit.automation_coalesce_volume_to_clip_gain", {{"tracks", {"A", "B"}}});
}

}  // namespace
}  // namespace wavelark::engine
