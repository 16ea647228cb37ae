#pragma once
// What the CLAP and VST3 host benchmarks share: the best wall time of a run,
// a session of tracks each through one gain, and the dual-mono row, which
// times a mono plug-in on two channels (one copy each) beside the same
// plug-in on one.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session_builder.hpp"
#include "wavelark/mix/dual_mono.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::bench {

template <class F>
double best_wall(int attempts, F&& run) {
    double best = 1e9;
    for (int a = 0; a < attempts; ++a) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// `tracks` stereo tracks of one tone clip `frames` long, each through the
// gain `plugin` in its first slot (its parameter `param` at -6 dB, when named).
inline model::Session gain_session(std::string_view plugin, std::string_view param, std::size_t tracks,
                                   std::size_t frames) {
    model::Session s;
    std::vector<float> tone(frames);
    for (std::size_t k = 0; k < frames; ++k) tone[k] = 0.5f * std::sin(0.01f * static_cast<float>(k));
    const auto source = mix::test::add_source(s, {tone, tone});
    for (std::size_t i = 0; i < tracks; ++i) {
        const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        mix::test::add_audio_clip(s, t, source, 0, static_cast<std::int64_t>(frames));
        auto insert = model::Insert::make(plugin);
        if (!param.empty()) insert.params[std::string(param)] = -6.0f;
        mix::test::edit_track(s, t).mixer.inserts[0] = insert;
    }
    return s;
}

struct DualMonoRow {
    double single = 0.0;
    double dual = 0.0;
};

// None when the plug-in cannot be made or does not run as dual mono on two channels.
inline std::optional<DualMonoRow> dual_mono_row(const std::string& id, std::size_t block) {
    auto one = mix::instantiate_plugin(id, std::nullopt, 48000, block, 1);
    auto two = mix::instantiate_plugin(id, std::nullopt, 48000, block, 2);
    if (!one || !two || !dynamic_cast<mix::DualMonoInstance*>(two.get())) return std::nullopt;
    std::vector<float> input(block * 64);
    for (std::size_t k = 0; k < input.size(); ++k) input[k] = 0.5f * std::sin(0.01f * static_cast<float>(k));
    mix::Buffers mono(1, mix::Buffer(block));
    mix::Buffers stereo(2, mix::Buffer(block));
    auto run = [&](dsp::PluginInstance& p, mix::Buffers& buffers) {
        for (int i = 0; i < 256; ++i) {
            for (auto& ch : buffers)
                std::copy_n(input.begin() + static_cast<std::ptrdiff_t>((i % 64) * block), block, ch.begin());
            p.process(buffers, block);
        }
    };
    run(*one, mono);
    run(*two, stereo);
    DualMonoRow row{1e9, 1e9};
    // Taken in turns, so that a busy moment of the machine falls on both.
    for (int a = 0; a < 25; ++a) {
        row.single = std::min(row.single, best_wall(1, [&] { run(*one, mono); }));
        row.dual = std::min(row.dual, best_wall(1, [&] { run(*two, stereo); }));
    }
    return row;
}

}  // namespace wavelark::bench
