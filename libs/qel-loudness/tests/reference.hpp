/*
 * Renders sine-based channels and reads their integrated loudness and highest true peak through
 * libebur128. Each table entry holds a function that builds its signal for a given rate, so one
 * list serves all rates. The same channels can then go to the code under test and to the
 * reference.
 */
#pragma once
// The loudness test signals (EBU Tech 3341 style, made here) and the
// libebur128 reading of them, shared by the tests and the benchmark.

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

namespace loudness_reference {

using Channels = std::vector<std::vector<float>>;


// Appends seconds of a sine at the level in dBFS (peak) to the channel.
inline void sine(std::vector<float>& ch, double rate, double freq, double db, double seconds) {
    double amp = std::pow(10.0, db / 20.0);
    std::size_t n = std::size_t(std::llround(seconds * rate));
    // Counting from the current length keeps the phase running when parts of one frequency are
    // joined.
    std::size_t base = ch.size();
    for (std::size_t i = 0; i < n; ++i)
        ch.push_back(float(amp * std::sin(2.0 * std::numbers::pi * freq * double(base + i) / rate)));
}

struct Reference {
    double lufs;
    double true_peak_db;
};

inline Reference reference(const Channels& ch, double rate) {
    ebur128_state* st = ebur128_init(unsigned(ch.size()), static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (ch.size() == 6) {
        // Roles decide the channel weights applied while frames are added, so they are set before
        // any audio.
        ebur128_set_channel(st, 3, EBUR128_UNUSED);
        ebur128_set_channel(st, 4, EBUR128_LEFT_SURROUND);
        ebur128_set_channel(st, 5, EBUR128_RIGHT_SURROUND);
    }
    // Every channel must be at least as long as the first.
    std::size_t n = ch[0].size();
    std::vector<float> inter(n * ch.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < ch.size(); ++c) inter[i * ch.size() + c] = ch[c][i];
    ebur128_add_frames_float(st, inter.data(), n);
    double lufs = 0, peak = 0;
    ebur128_loudness_global(st, &lufs);
    for (unsigned c = 0; c < ch.size(); ++c) {
        double p = 0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    ebur128_destroy(&st);
    // The floor turns digital silence into -200 dB instead of minus infinity.
    return {lufs, 20.0 * std::log10(std::max(peak, 1e-10))};
}

struct Signal {
    const char* name;
    Channels (*make)(double rate);
};

// A sine's mean square lies 3 dB below its peak and two channels add 3 dB, so the reading is about
// db in LUFS.
inline Channels stereo_at(double rate, double db) {
    Channels ch(2);
    for (auto& c : ch) sine(c, rate, 1000, db, 20);
    return ch;
}

inline Channels gated(double rate, std::initializer_list<std::pair<double, double>> parts) {
    Channels ch(2);
    for (auto& c : ch)
        for (auto [db, s] : parts) sine(c, rate, 1000, db, s);
    return ch;
}

// In -36/-23/-36 the ungated mean is about -24.2, which puts the relative gate near -34.2: the -36
// parts drop out and -23 remains. The -72 parts already fall below the absolute gate at -70.
inline const Signal signals[] = {
    {"1 kHz stereo -23", [](double r) { return stereo_at(r, -23); }},
    {"1 kHz stereo -33", [](double r) { return stereo_at(r, -33); }},
    {"-36/-23/-36", [](double r) { return gated(r, {{-36, 10}, {-23, 60}, {-36, 10}}); }},
    {"-72/-36/-23/-36/-72", [](double r) { return gated(r, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}); }},
    {"six channels, silent LFE",
     [](double r) {
         Channels ch(6);
         const double levels[] = {-28, -28, -24, -20, -30, -30};
         for (std::size_t c = 0; c < 6; ++c) sine(ch[c], r, 1000, levels[c], 20);
         // Zeroing after rendering keeps this channel as long as the others.
         for (auto& v : ch[3]) v = 0.0f;
         return ch;
     }},
    {"997 Hz -20 in one channel",
     [](double r) {
         Channels ch(2);
         sine(ch[0], r, 997, -20, 20);
         ch[1].assign(ch[0].size(), 0.0f);
         return ch;
     }},
};


}  // namespace loudness_reference
