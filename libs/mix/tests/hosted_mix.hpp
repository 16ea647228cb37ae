#pragma once
// What the plug-in host tests render through the mixer: constant stereo
// tracks, a gain insert on one, and 512-frame blocks at 48 kHz.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "log_capture.hpp"
#include "session_builder.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix::test {

inline std::uint64_t add_constant_track(model::Session& s, float value, std::int64_t length = 48000) {
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    const auto n = static_cast<std::size_t>(length);
    add_audio_clip(s, id, add_source(s, {Buffer(n, value), Buffer(n, value)}), 0, length);
    return id;
}

inline Buffers render(MixRenderer& r, const model::Session& s, std::size_t frames) {
    Buffers out(2);
    Buffers piece(2, Buffer(512));
    for (std::size_t p = 0; p < frames; p += 512) {
        r.process_block(s, static_cast<std::int64_t>(p), 512, piece);
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), piece[c].begin(), piece[c].end());
    }
    return out;
}

inline Buffers render(const model::Session& s, std::size_t frames) {
    MixRenderer r(48000, 512);
    return render(r, s, frames);
}

// One constant 0.5 track whose first insert is `plugin` with `param` at `db`.
inline model::Session gain_session(std::string_view plugin, std::string_view param, float db) {
    model::Session s;
    const auto t = add_constant_track(s, 0.5f);
    auto insert = model::Insert::make(plugin);
    insert.params[std::string(param)] = db;
    edit_track(s, t).mixer.inserts[0] = insert;
    return s;
}

// An instrument track playing `instrument`, one note (key 60, velocity 127)
// from 12000 to 18000 at 120 bpm, rendered for 20480 frames.
inline Buffers render_one_note(std::string_view instrument) {
    model::Session s;
    const auto t = s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo());
    edit_track(s, t).instrument = model::Insert::make(instrument);
    model::MidiContent content;
    content.sequence.notes.push_back({60, 127, 0, 0, 480, 240});
    edit_track(s, t).playlists[0].clips.push_back(model::Clip::make(s.alloc_id(), "m", 0, 48000, content));
    return render(s, 20480);
}

// What a hosted gain plays with its parameter "1" automated to -20 dB, as a
// share of the dry level (a tenth when the automation drives it).
inline float automated_gain_share(std::string_view gain_id) {
    auto s = gain_session(gain_id, "1", 0.0f);
    auto& track = edit_track(s, s.tracks[0].id);
    track.automation_lane_mut(model::AutoParam::plugin(0, "1")).points = {{0, -20.0f}, {48000, -20.0f}};
    const auto automated = render(s, 4096);
    const auto dry = render(gain_session("gain", "gain", 0.0f), 4096);
    return automated[0][2000] / dry[0][2000];
}

// The state a renderer saved for a hosted gain restores the same sound in a
// new one; `refusing` names a plug-in that refuses every state, which the
// mixer warns about.
inline void expect_saved_states_restore(std::string_view gain_id, const std::string& refusing) {
    auto s = gain_session(gain_id, "1", -6.0f);
    MixRenderer first(48000, 512);
    const auto before = render(first, s, 2048);
    const auto saved = first.save_plugin_states();
    ASSERT_EQ(saved.size(), 1u);
    auto& insert = *edit_track(s, s.tracks[0].id).mixer.inserts[0];
    insert.params.clear();
    insert.set_state_bytes(saved[0].bytes);
    EXPECT_EQ(render(s, 2048), before);

    base::test::CapturingLog log;
    insert.plugin = refusing;
    render(s, 512);
    EXPECT_TRUE(log.has("WARN wavelark_mix " + refusing + ": the plugin did not accept its stored state"));
}

}  // namespace wavelark::mix::test
