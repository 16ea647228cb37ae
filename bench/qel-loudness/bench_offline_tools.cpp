// Times realtime for the offline tools on one minute of 48 kHz audio:
// time_stretch beside `sox tempo` (same samples as raw 32-bit floats, same
// run, one thread each; ours works in memory, sox reads and writes temporary
// files as a fresh process, so its figure is the CPU time of the tempo run
// less that of the same command without the effect), then
// analyze_loudness, find_silence, detect_transients, audio_to_notes,
// dehum_fft_analysis and process_offline on their own.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wavelark/dsp/factory.hpp"

#include "../peer_timing.hpp"
#include "wavelark/dsp/offline_tools.hpp"
#include "wavelark/dsp/stretch.hpp"
#include "wavelark/qel_dsp/hum_analysis.hpp"
#include "wavelark/qel_dsp/silence.hpp"
#include "wavelark/qel_loudness/loudness.hpp"

namespace {

namespace fs = std::filesystem;
using wavelark::dsp::ChannelBuffers;
constexpr double rate = 48000.0;
constexpr double seconds = 60.0;


// Speech-like: notes of a melody with pauses between them, hum and a little noise.
ChannelBuffers programme() {
    // 60 seconds at 48 kHz make 2,880,000 samples per channel. The length check on the stretched
    // result in main depends on this number.
    const std::size_t n = std::size_t(seconds * rate);
    ChannelBuffers c(2, std::vector<float>(n));
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    const double keys[] = {220.0, 246.9, 261.6, 293.7, 329.6, 293.7, 261.6, 246.9};
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double t = double(i) / rate;
        const double noise = double(x >> 11) * 0x1p-53 - 0.5;
        const std::size_t note = std::size_t(t / 1.5);
        const double in_note = t - double(note) * 1.5;
        // Each note sounds for the first 0.5 s of its 1.5 s slot and is zero for the rest. At t =
        // 3.2 the note index is 2, in_note is 0.2, and the envelope is exp(-0.6), about 0.55, on a
        // 261.6 Hz tone.
        const double env = in_note < 0.5 ? std::exp(-3.0 * in_note) : 0.0;
        const double tone = 0.4 * env * std::sin(2 * M_PI * keys[note % 8] * t);
        const double hum = 0.003 * std::sin(2 * M_PI * 50 * t);
        // Hum and noise run on through the pauses, so these are not digital zero but stay within
        // about 0.0035. Silence detection has to work by level here.
        c[0][i] = float(tone + hum + 0.001 * noise);
        c[1][i] = float(0.8 * tone + hum - 0.001 * noise);
    }
    return c;
}

// audio_seconds is the length of audio the time is set against, which is not the full minute for
// every tool.
void report(const char* name, double secs, double audio_seconds) {
    std::printf("  %-22s %8.3f s  %8.1fx realtime\n", name, secs, audio_seconds / secs);
}

// The thread's CPU time, as the peer's figure is its process's.
double thread_seconds() {
    timespec t{};
    // This clock counts the calling thread only. Work that a tool handed to other threads would be
    // missing from its figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double best_of(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t = thread_seconds();
        f();
        best = std::min(best, thread_seconds() - t);
    }
    return best;
}

}  // namespace

int main() {
    const ChannelBuffers audio = programme();
    std::vector<float> mono(audio[0].size());
    // The noise has opposite signs in the two channels and cancels in this mix, apart from
    // rounding. What stays is 0.9 of the left channel's tone and the full hum.
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (audio[0][i] + audio[1][i]);
    std::printf("one minute of 48 kHz stereo (mono where the tool takes one signal), best of 3\n");

    const double stretch = best_of(3, [&] {
        auto r = wavelark::dsp::time_stretch(audio, 1.25, float(rate));
        // 2,880,000 frames times 1.25 are 3,600,000. Any other length, or a failure, ends the
        // program, so a wrong result can't be reported as a fast one.
        if (!r || (*r)[0].size() != 3600000) std::abort();
    });
    report("time_stretch x1.25", stretch, seconds);

    // The process id in the name keeps two runs at the same time from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("wavelark_bench_offline_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::vector<float> inter(2 * audio[0].size());
        for (std::size_t i = 0; i < audio[0].size(); ++i) {
            inter[2 * i] = audio[0][i];
            inter[2 * i + 1] = audio[1][i];
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before sox opens the file.
        std::ofstream(dir / "in.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(inter.data()), std::streamsize(inter.size() * sizeof(float)));
    }
    // sox takes a tempo factor where time_stretch takes a length factor: 0.8 is 1 / 1.25, so both
    // make the audio a quarter longer.
    const std::string cmd = "sox -t f32 -r 48000 -c 2 '" + (dir / "in.f32").string() + "' -t f32 '" +
                            (dir / "out.f32").string() + "' tempo 0.8 2>/dev/null";
    const std::string copy = "sox -t f32 -r 48000 -c 2 '" + (dir / "in.f32").string() + "' -t f32 '" +
                             (dir / "copy.f32").string() + "' 2>/dev/null";
    double sox = 1e300;
    for (int i = 0; i < 3; ++i) {
        // Both commands run in each round and are subtracted as a pair: 1.2 s with the effect and
        // 0.3 s without leave 0.9 s for the tempo work. A negative time marks a failed command,
        // and that round is left out.
        const double work = wavelark::bench::run_timed(cmd).cpu, plain = wavelark::bench::run_timed(copy).cpu;
        if (work < 0 || plain < 0) std::fprintf(stderr, "sox failed\n");
        else sox = std::min(sox, work - plain);
    }
    report("sox tempo 0.8 (less the plain copy, CPU time)", sox, seconds);
    fs::remove_all(dir);

    auto target = wavelark::qel_loudness::LoudnessTarget::make(-23.0f, -1.0f, 0.5f);
    std::uint32_t renderings = 0;
    const double loud = best_of(3, [&] {
        // The copy is made inside the timed body, so its cost is part of the figure.
        ChannelBuffers copy = audio;
        auto m = wavelark::qel_loudness::analyze_loudness(copy, float(rate), *target);
        // The count of the last run is kept, and 0 stands for a failed analysis.
        renderings = m ? m->renderings : 0;
    });
    std::printf("  (analyze_loudness made %u renderings)\n", renderings);
    report("analyze_loudness", loud, seconds);

    std::size_t cuts = 0;
    const double silence = best_of(3, [&] {
        cuts = wavelark::qel_dsp::find_silence(mono.data(), mono.size(), float(rate), {}).cuts.size();
    });
    report("find_silence", silence, seconds);

    std::size_t onsets = 0;
    const double transients = best_of(3, [&] {
        onsets = wavelark::dsp::detect_transients(audio, float(rate), 0.5f).size();
    });
    report("detect_transients", transients, seconds);

    std::size_t notes = 0;
    const double to_notes = best_of(3, [&] { notes = wavelark::dsp::audio_to_notes(mono, float(rate)).size(); });
    report("audio_to_notes", to_notes, seconds);

    // The hum analysis is credited with at most 2^20 samples. From this minute that is 1,048,576 /
    // 48,000, about 21.8 s, and the realtime factor is worked out from that length instead of 60
    // s.
    const double considered = double(std::min<std::size_t>(mono.size(), std::size_t{1} << 20)) / rate;
    float hum = 0;
    const double dehum = best_of(3, [&] {
        // A hum of 0.00 Hz in the last lines means that the analysis gave no value.
        hum = wavelark::qel_dsp::dehum_fft_analysis(mono.data(), mono.size(), float(rate)).value_or(0.0f);
    });
    report("dehum_fft_analysis", dehum, considered);

    const double offline = best_of(3, [&] {
        // A new plugin for each run keeps filter state from one run out of the next. Its creation
        // is timed too.
        auto p = wavelark::dsp::create_builtin_plugin("qel_dehum");
        ChannelBuffers copy = audio;
        wavelark::dsp::process_offline(copy, **p, float(rate));
    });
    report("process_offline dehum", offline, seconds);
    std::printf("(%zu cuts, %zu onsets, %zu notes, hum %.2f Hz)\n", cuts, onsets, notes, double(hum));
    std::printf("time_stretch vs sox tempo: %.1fx vs %.1fx realtime\n", seconds / stretch, seconds / sox);
    return 0;
}
