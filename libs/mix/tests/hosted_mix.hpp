#pragma once
// What the plug-in host tests render through the mixer: constant stereo
// tracks, a gain insert on one, and 512-frame blocks at 48 kHz.

#include <string>
#include <string_view>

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

}  // namespace wavelark::mix::test
