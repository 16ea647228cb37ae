// Capturing a noise print from the timeline, and the small lookups that live
// beside the audio editor (plug-in descriptors by id, the Clip List check).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "../cmd/plugin_lookup.hpp"
#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {
namespace {

constexpr std::string_view capture = "qel.noise_print.capture";

// The seed runs on from one channel into the next, so the channels differ, while the same
// arguments give the same samples on each run. `seed >> 8` keeps 24 bits, which a float holds
// exactly; divided by 2^24 that runs from 0 up to but not including 1, so the samples lie between
// about -0.1 and 0.1.
audio_io::AudioBuffer noise(std::size_t frames, std::size_t channels, std::uint32_t seed) {
    audio_io::AudioBuffer b;
    b.sample_rate = 48000;
    b.channels.assign(channels, std::vector<float>(frames));
    for (auto& channel : b.channels)
        for (float& s : channel) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<float>(seed >> 8) / 16777216.0f * 0.2f - 0.1f;
        }
    return b;
}

// The parameter lets a test see that a capture writes the state of an insert and leaves its
// settings as they were.
model::Insert insert(std::string plugin) {
    model::Insert i;
    i.plugin = std::move(plugin);
    i.params["amount"] = 0.5f;
    return i;
}

// Two stereo tracks of noise with a Noise Reduction insert each, a third with
// another plug-in, and a clip of silence on the third.
struct Timeline {
    Engine engine{model::new_session("Noise", 48000)};
    std::uint64_t a = 0, b = 0, c = 0, quiet_clip = 0, noise_clip = 0;

    // At 48000 Hz each clip of 96000 frames lasts two seconds from the start of the timeline. The
    // noise reduction insert sits in slot 0 on A, before an empty slot, and in slot 1 on B, behind
    // another plug-in, so a search that looks at one fixed slot would miss one of them.
    Timeline() {
        model::Session& s = engine.session_mut();
        a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), std::string("A"));
        b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), std::string("B"));
        c = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("C"));
        noise_clip = test::add_audio_clip(s, a, 0, noise(96000, 2, 1));
        test::add_audio_clip(s, b, 0, noise(96000, 2, 2));
        quiet_clip = test::add_audio_clip(s, c, 0, test::level(96000, 0.0f));
        s.track_mut(a)->mixer.inserts = {insert("qel_noise_reduction"), std::nullopt};
        s.track_mut(b)->mixer.inserts = {insert("eq_7band"), insert("qel_noise_reduction")};
        s.track_mut(c)->mixer.inserts = {insert("gain")};
        engine.mark_saved();
    }
    // Replaces tracks, clips and range together, so nothing from an earlier call lingers.
    // `selected_sources` is left as it is.
    void select(std::vector<std::uint64_t> tracks, std::vector<std::uint64_t> clips, std::int64_t start,
                std::int64_t end) {
        model::Session& s = engine.session_mut();
        s.edit.selected_tracks = std::move(tracks);
        s.edit.selected_clips = std::move(clips);
        s.edit.selection = {start, end};
    }
    // A missing print and one that does not decode both come back as an empty vector, so check the
    // size before reading bytes.
    std::vector<std::uint8_t> stored() const {
        return base::base64_decode(engine.session()->qel_noise_print.value_or("")).value_or(std::vector<std::uint8_t>{});
    }
};

std::string capture_bad(std::string_view message) {
    return "bad parameters for `qel.noise_print.capture`: " + std::string(message);
}

TEST(NoisePrintCapture, the_selection_on_two_stereo_tracks) {
    Timeline t;
    // Two stereo tracks make four channels, and 48000 samples at 48000 Hz make 1.0 s.
    t.select({t.a, t.b}, {}, 0, 48000);
    const Json result = test::run_ok(t.engine, capture, Json::object());
    EXPECT_EQ(result, Json::parse(R"({"captured": true, "channels": 4, "fft_size": 2048, "inserts_updated": 2,
                                      "seconds": 1.0})"));
    const std::vector<std::uint8_t> print = t.stored();
    // Has to end the test on a mismatch, since the lines below read the first twelve bytes.
    ASSERT_EQ(print.size(), 4124u);
    EXPECT_EQ(std::vector<std::uint8_t>(print.begin(), print.begin() + 8),
              (std::vector<std::uint8_t>{'Q', 'E', 'L', 'P', 1, 0, 0, 0}));
    float rate = 0.0f;
    std::memcpy(&rate, print.data() + 8, 4);
    EXPECT_EQ(rate, 48000.0f);
    const model::Session& s = *t.engine.session();
    // The inserts get the very text that the session stores. `eq_7band` and `gain` stay without a
    // state.
    EXPECT_EQ(s.track_by_id(t.a)->mixer.inserts[0]->state, s.qel_noise_print);
    EXPECT_EQ(s.track_by_id(t.b)->mixer.inserts[1]->state, s.qel_noise_print);
    EXPECT_EQ(s.track_by_id(t.b)->mixer.inserts[0]->state, std::nullopt);
    EXPECT_EQ(s.track_by_id(t.c)->mixer.inserts[0]->state, std::nullopt);
    EXPECT_EQ(s.track_by_id(t.a)->mixer.inserts[0]->params.at("amount"), 0.5f);
}

TEST(NoisePrintCapture, ranges_tracks_and_the_selected_clip) {
    Timeline t;
    // No edit selection and no track: the first selected clip gives both.
    t.select({}, {999, t.noise_clip}, 0, 0);
    // Id 999 names no clip of the fixture and is passed over. The clip after it has 96000 samples,
    // so 2.0 s, and lies on a stereo track, so two channels.
    EXPECT_EQ(test::run_ok(t.engine, capture, Json::object())["seconds"], 2.0);
    EXPECT_EQ(test::run_ok(t.engine, capture, Json::object())["channels"], 2);
    // An edit selection without tracks: analysed on the clip's track.
    t.select({}, {t.noise_clip}, 0, 24000);
    EXPECT_EQ(test::run_ok(t.engine, capture, Json::object())["seconds"], 0.5);
    // Reversed explicit ends are ordered; a lone "start" leaves the selection.
    t.select({t.b}, {}, 0, 24000);
    EXPECT_EQ(test::run_ok(t.engine, capture, Json{{"start", 96000}, {"end", 48000}})["seconds"], 1.0);
    EXPECT_EQ(test::run_ok(t.engine, capture, Json{{"start", 48000}})["seconds"], 0.5);
    // An end of 12000.5 is not taken as a sample position, so the selection of 24000 samples
    // counts: 0.5 s, where 12000 samples would give 0.25 s.
    EXPECT_EQ(test::run_ok(t.engine, capture, Json{{"start", 0}, {"end", 12000.5}})["seconds"], 0.5);
    // The named track stands in for the selected one; A and B together would give four channels.
    EXPECT_EQ(test::run_ok(t.engine, capture, Json{{"track", "A"}, {"start", 0}, {"end", 48000}})["channels"], 2);
}

TEST(NoisePrintCapture, refusals) {
    Timeline t;
    // With no track, clip or range the command counts as unavailable. Once a track is named, the
    // refusal is about the missing audio range instead.
    EXPECT_EQ(test::run_err(t.engine, capture, Json::object()),
              "`qel.noise_print.capture` is not available: nothing is selected");
    EXPECT_EQ(test::run_err(t.engine, capture, Json{{"track", "A"}}), capture_bad("select noise-only audio first"));
    EXPECT_EQ(test::run_err(t.engine, capture, Json{{"track", "Z"}, {"start", 0}, {"end", 9}}),
              "bad parameters for `qel.noise_print.capture`: no track named `Z`");
    const std::string silent = capture_bad("the selection is too short or silent: select at least 0.1 s of noise-only audio");
    // The clip on C covers this whole second, so silence alone is the cause here.
    t.select({t.c}, {}, 0, 48000);
    EXPECT_EQ(test::run_err(t.engine, capture, Json::object()), silent);
    // One sample short of the 2048 that a capture reports as `fft_size`.
    t.select({t.a}, {}, 0, 2047);
    EXPECT_EQ(test::run_err(t.engine, capture, Json::object()), silent);
}

TEST(NoisePrintCapture, undo_brings_back_the_previous_print) {
    Timeline t;
    t.select({t.a}, {}, 0, 48000);
    test::run_ok(t.engine, capture, Json::object());
    // A copy, because the next capture replaces the print in the session.
    const auto first = t.engine.session()->qel_noise_print;
    t.select({t.b}, {}, 0, 48000);
    test::run_ok(t.engine, capture, Json::object());
    EXPECT_NE(t.engine.session()->qel_noise_print, first);
    test::ok(t.engine, "edit.undo");
    EXPECT_EQ(t.engine.session()->qel_noise_print, first);
    // The first capture had only A selected, yet B's insert is expected to hold that print: a
    // capture reaches inserts beyond the selected tracks, and undo puts their states back along
    // with the session's print.
    EXPECT_EQ(t.engine.session()->track_by_id(t.b)->mixer.inserts[1]->state, first);
}

// ---- plug-in lookup and the Clip List check ------------------------------------------

TEST(PluginLookup, ids_are_matched_exactly) {
    // Letter case and a leading space both make a different id, and an id with a format prefix
    // that matches no known plug-in gives null.
    const std::pair<const char*, bool> cases[] = {
        {"gain", true}, {"qel_noise_reduction", true}, {"Gain", false}, {" gain", false},
        {"clap:org.example.not-installed", false}, {"vst3:00000000000000000000000000000000", false},
    };
    for (const auto& [id, found] : cases) {
        const dsp::PluginInfo* info = find_plugin_info(id);
        EXPECT_EQ(info != nullptr, found) << id;
        // EXPECT_EQ does not end the test, so a failed lookup must not be dereferenced here.
        if (info) {
            EXPECT_EQ(info->id, id);
        }
    }
}

TEST(PluginLookup, the_clip_list_check_wants_clips_or_files) {
    Timeline t;
    // The check returns the reason for a refusal, or nullopt when its condition is met. Tracks
    // with a range do not meet it; a clip alone or a source id alone does.
    const std::string reason = "select clips or files in the Clip List";
    t.select({t.a, t.b}, {}, 0, 100);
    EXPECT_EQ(has_clip_list_selection(t.engine), reason);
    t.select({}, {t.noise_clip}, 0, 0);
    EXPECT_EQ(has_clip_list_selection(t.engine), std::nullopt);
    t.select({}, {}, 0, 0);
    t.engine.session_mut().edit.selected_sources = {1};
    EXPECT_EQ(has_clip_list_selection(t.engine), std::nullopt);
}

}  // namespace
}  // namespace wavelark::engine
