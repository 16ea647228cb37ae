#pragma once
// The large session the engine benchmarks share: 200 audio tracks of 500
// clips each, a second apart, on top of whatever `s` already holds.

#include <cstdint>
#include <span>
#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine::bench {

// Clip c of track t plays sources[(t + c) % sources.size()]; `sources` must
// not be empty.
inline void add_large_tracks(model::Session& s, std::span<const std::uint64_t> sources) {
    for (int t = 0; t < 200; ++t) {
        const auto track_id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        auto& clips = s.track_mut(track_id)->active()->clips;
        clips.reserve(500);
        for (int c = 0; c < 500; ++c) {
            const auto id = s.alloc_id();
            const auto source = sources[static_cast<std::size_t>(t + c) % sources.size()];
            clips.push_back(model::Clip::make(id, "Clip", c * 48000LL, 40000, model::AudioContent{source, 0}));
        }
    }
}

// "Bench" at 48 kHz with the large tracks, every clip playing source 1.
inline model::Session large_one_source_session() {
    model::Session s = new_session("Bench", 48000);
    const std::uint64_t source = 1;
    add_large_tracks(s, {&source, 1});
    return s;
}

// A command with its undo, once per iteration, on an engine of the large
// session; the first failure stops the benchmark with its message.
inline void run_and_undo(benchmark::State& state, Engine& engine, std::string_view name, const Json& args) {
    for (auto _ : state) {
        CommandResult r = engine.run_command(name, args);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        engine.run_command("edit.undo", Json::object());
        benchmark::DoNotOptimize(engine.session());
    }
}

// The ids of the session's audio tracks, as a `tracks` argument.
inline Json audio_track_ids(const model::Session& s) {
    Json ids = Json::array();
    for (const model::Track& t : s.tracks)
        if (t.kind == model::TrackKind::Audio) ids.push_back(t.id);
    return ids;
}

}  // namespace wavelark::engine::bench
