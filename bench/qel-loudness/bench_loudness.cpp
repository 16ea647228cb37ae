// measure_loudness on ten minutes of 48 kHz stereo beside libebur128 in its
// integrated and true-peak modes, in the same run, and the worst differences
// of the two over the loudness test signals at 44.1, 48 and 96 kHz.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "reference.hpp"
#include "wavelark/dsp/loudness_meter.hpp"
#include "wavelark/qel_loudness/loudness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using loudness_reference::Channels;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The seed is fixed, so each run of the program measures the same samples.
Channels programme(std::size_t frames) {
    Channels c(2, std::vector<float>(frames));
    std::uint64_t x = 0x853C49E6748FEA9Bull;
    for (std::size_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double t = double(i) / 48000.0;
        // The top 53 bits scaled by 2^-53 lie in [0, 1), so the noise lies in [-0.5, 0.5). A
        // shifted value of 2^52 gives exactly 0.
        const double noise = double(x >> 11) * 0x1p-53 - 0.5;
        // The swell moves between 0 and 1 once in 20 seconds, which puts 30 loud and quiet
        // stretches into ten minutes. With the noise at most 0.05, the left channel stays within
        // 0.45 and the right within 0.35, so nothing clips.
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.05 * t);
        c[0][i] = float(swell * 0.4 * std::sin(2 * M_PI * 440 * t) + 0.1 * noise);
        c[1][i] = float(swell * 0.3 * std::sin(2 * M_PI * 1234 * t) - 0.1 * noise);
    }
    return c;
}

}  // namespace

int main() {
    double worst_lu = 0.0, worst_peak = 0.0;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (const auto& s : loudness_reference::signals) {
            // The signal is made anew for each rate, and both meters get the same samples.
            Channels ch = s.make(rate);
            auto ours = wavelark::qel_loudness::measure_loudness(ch, float(rate));
            auto ref = loudness_reference::reference(ch, rate);
            worst_lu = std::max(worst_lu, std::fabs(ours.lufs - ref.lufs));
            worst_peak = std::max(worst_peak, std::fabs(ours.true_peak_db - ref.true_peak_db));
        }
    }

    const std::size_t frames = 10 * 60 * 48000;
    Channels audio = programme(frames);
    // libebur128 takes interleaved frames while measure_loudness takes separate channels. The
    // conversion is done here, ahead of the clock, so that neither side pays for it.
    std::vector<float> interleaved(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = audio[0][i];
        interleaved[2 * i + 1] = audio[1][i];
    }

    double ours_best = 1e30, ref_best = 1e30;
    wavelark::qel_loudness::LoudnessMeasurement m;
    double ref_lufs = 0, ref_peak = 0;
    // The two sides take turns, so a slow spell of the machine is less likely to fall on one of
    // them alone, and the faster round of each counts.
    for (int round = 0; round < 2; ++round) {
        auto t0 = Clock::now();
        m = wavelark::qel_loudness::measure_loudness(audio, 48000.0f);
        ours_best = std::min(ours_best, seconds_since(t0));

        auto t1 = Clock::now();
        ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(st, interleaved.data(), frames);
        ebur128_loudness_global(st, &ref_lufs);
        double p0 = 0, p1 = 0;
        ebur128_true_peak(st, 0, &p0);
        ebur128_true_peak(st, 1, &p1);
        // libebur128 reports true peak per channel as a linear amplitude. The larger one is turned
        // into decibels to match true_peak_db: 0.5 becomes about -6.02.
        ref_peak = 20 * std::log10(std::max(p0, p1));
        // The state is freed before the clock is read, so setup and teardown count in the
        // library's time.
        ebur128_destroy(&st);
        ref_best = std::min(ref_best, seconds_since(t1));
    }
    // The two parts are timed once each, not as the best of two, so their sum need not match the
    // figure for measure_loudness.
    auto t2 = Clock::now();
    wavelark::dsp::LoudnessMeter meter(48000.0f, 2);
    meter.process(audio, frames);
    const double meter_only = seconds_since(t2);
    auto t3 = Clock::now();
    float scan = std::max(wavelark::qel_loudness::true_peak_of(audio[0]), wavelark::qel_loudness::true_peak_of(audio[1]));
    const double scan_only = seconds_since(t3);
    std::printf("ten minutes of 48 kHz stereo, best of 2 runs\n");
    std::printf("  parts: meter %.3f s, transform true-peak scan %.3f s (peak %.4f)\n", meter_only, scan_only, double(scan));
    std::printf("  measure_loudness: %.3f s (%.0fx realtime), %.2f LUFS, true peak %.2f dBTP\n", ours_best,
                600.0 / ours_best, m.lufs, m.true_peak_db);
    std::printf("  libebur128 I + true peak: %.3f s (%.0fx realtime), %.2f LUFS, true peak %.2f dBTP\n", ref_best,
                600.0 / ref_best, ref_lufs, ref_peak);
    // The speed is the library's time over ours, so above 1 means ours is faster: 3 s against 2 s
    // prints 1.50x.
    std::printf("loudness vs libebur128: worst %.3f LU, true peak worst %.3f dB, speed %.2fx\n", worst_lu, worst_peak,
                ref_best / ours_best);
    return 0;
}
