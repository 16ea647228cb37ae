#pragma once
// The large session the engine benchmarks share: 200 audio tracks of 500
// clips each, a second apart, on top of whatever `s` already holds.

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A 440 Hz stereo tone of 1 s at half scale, with its peaks.
inline std::shared_ptr<const model::SourceAudio> tone_audio() {
    auto audio = std::make_shared<model::SourceAudio>();
    std::vector<float> ch(48000);
    for (std::size_t i = 0; i < ch.size(); ++i)
        ch[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
    audio->channels = {ch, ch};
    audio->peaks = model::build_channel_peaks(audio->channels);
    return audio;
}

// "Bench" at 48 kHz: 200 stereo tracks of `clips` clips, a second apart,
// each 40,000 samples of one of 20 files of the tone (in memory, not saved
// yet).
inline model::Session large_tone_session(int clips) {
    model::Session s = new_session("Bench", 48000);
    const auto audio = tone_audio();
    std::vector<model::Source> sources;
    for (int i = 0; i < 20; ++i) {
        const auto id = s.alloc_id();
        model::Source src;
        src.id = id;
        src.name = "Take " + std::to_string(i + 1) + ".wav";
        src.channels = 2;
        src.frames = 48000;
        src.sample_rate = 48000;
        sources.push_back(std::move(src));
        s.audio_map.insert_or_assign(id, audio);
    }
    s.sources = sources;
    for (int t = 0; t < 200; ++t) {
        const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        auto& list = s.track_mut(track)->active()->clips;
        list.reserve(static_cast<std::size_t>(clips));
        for (int c = 0; c < clips; ++c) {
            const model::Source& src = sources[static_cast<std::size_t>(t + c) % sources.size()];
            list.push_back(model::Clip::make(s.alloc_id(), src.name, c * 48000LL, 40000, model::AudioContent{src.id, 0}));
        }
    }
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
