#pragma once
// The demo session "Midnight Groove": 24 bars at 104 beats per minute with
// synthesised drums, bass and pad, two instrument tracks playing MIDI, an aux
// reverb fed by sends, inserts, a master limiter, a volume lane, section
// markers and a prepared edit state.
//
// Nothing of it is shipped: every build synthesises its audio from fixed
// formulas and one fixed-seed noise generator, so two builds are
// bit-identical. The audio keeps its own grid of 110768 samples a bar
// (48000 × 60 / 104, truncated, four beats), while clip edges and markers sit
// on the tempo map (bar 5 is 443077 there, 443072 on the audio grid); each
// clip's source offset equals its start, so source sample s plays at session
// sample s. The build order fixes which ids the session hands out.

#include <array>
#include <cstdint>
#include <vector>

#include "wavelark/model/session.hpp"

namespace wavelark::engine {

inline constexpr std::uint32_t demo_sample_rate = 48000;
inline constexpr std::int64_t demo_beat = 27692;
inline constexpr std::int64_t demo_bar = 4 * demo_beat;
inline constexpr std::int64_t demo_bars = 24;
// 24 bars and two seconds of tail.
inline constexpr std::int64_t demo_frames = demo_bars * demo_bar + 2 * demo_sample_rate;

// The noise of the snare and the hats: one 64-bit xorshift state for the
// whole build; each draw is a single-precision value in [-1, 1).
struct DemoNoise {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    float next();
};

// The five parts, `demo_frames` samples each, the pad in two channels.
struct DemoAudio {
    std::vector<float> kick;
    std::vector<float> snare;
    std::vector<float> hats;
    std::vector<float> bass;
    std::array<std::vector<float>, 2> pad;
};

DemoAudio synthesize_demo_audio();

// A fresh demo session (about 66 MB of audio, synthesised each call).
model::Session demo_session();

// The demo session built once per process, on first use; callers copy it,
// and a copy shares the audio.
const model::Session& shared_demo_session();

}  // namespace wavelark::engine
