// The audio callback with effects on every track: 256 stereo tracks, each
// playing a clip of noise and a sine (-6 dBFS peaks, 16 different sources)
// through `eq_7band` and `compressor` at their defaults, rendered through
// `output_callback` for a 48 kHz stereo device of 64 frames, the track
// renders on the render pool (3 threads: the callback's own and 2 workers).
// Every callback is timed on its own. Two runs:
//   paced: one callback per device period (1.333 ms, absolute deadlines),
//          as a device calls it, so the pool's workers wait between calls;
//   back to back: the next callback at once.
// Prints the median, the 99th percentile and the largest callback as a share
// of the period, wall time, and the callback thread's own CPU time (all the
// work with --threads 1, so a busy machine's preemption drops out), with the
// load average:
//   effects callback paced: median=X% p99=Y% max=Z% callback thread CPU median=U% p99=V% (... load=...)
// Arguments: --tracks N, --threads N, --frames N, --seconds S (timed audio per
// run, default 8), --working-eq (every band at +-3 dB with both filters on,
// instead of the defaults, whose flat bands cost nothing).

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "rig.hpp"

namespace wavelark::playback {
namespace {

constexpr double rate = 48000.0;
constexpr std::size_t source_count = 16;
constexpr std::size_t source_frames = 48000 * 10;

struct Options {
    std::size_t tracks = 256;
    std::size_t threads = 3;
    std::size_t frames = 64;
    double seconds = 8.0;
    bool working_eq = false;
};

std::vector<float> source_channel(std::uint32_t seed, double hz) {
    std::vector<float> v(source_frames);
    std::uint32_t r = seed;
    for (std::size_t i = 0; i < v.size(); ++i) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        const float noise = static_cast<float>(r) / 4294967296.0f * 2.0f - 1.0f;
        v[i] = 0.35f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate)) +
               0.15f * noise;
    }
    return v;
}

std::shared_ptr<const model::Session> effects_session(const Options& o) {
    model::Session s;
    s.sample_rate = static_cast<std::uint32_t>(rate);
    std::vector<std::uint64_t> sources;
    for (std::size_t k = 0; k < source_count; ++k)
        sources.push_back(test::add_source(s, {source_channel(0x9e3779b9u + 2 * k, 110.0 + 37.0 * k),
                                              source_channel(0x7f4a7c15u + 2 * k, 165.0 + 29.0 * k)}));
    for (std::size_t t = 0; t < o.tracks; ++t) {
        const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        test::add_audio_clip(s, track, sources[t % source_count], 0, static_cast<std::int64_t>(source_frames));
        auto& inserts = test::edit_track(s, track).mixer.inserts;
        model::Insert eq = model::Insert::make("eq_7band");
        if (o.working_eq) {
            for (const char* band : {"low_shelf_gain", "low_mid_gain", "high_mid_gain"}) eq.params[band] = 3.0f;
            for (const char* band : {"mid_gain", "high_shelf_gain"}) eq.params[band] = -3.0f;
            eq.params["hpf_on"] = 1.0f;
            eq.params["lpf_on"] = 1.0f;
        }
        inserts[0] = std::move(eq);
        inserts[1] = model::Insert::make("compressor");
    }
    return std::make_shared<const model::Session>(std::move(s));
}

struct Figures {
    double median = 0.0;
    double p99 = 0.0;
    double max = 0.0;
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
    Figures wall;
    Figures cpu;  // the callback thread's own CPU time: all of it with one thread
};

// Shares of the period, from one timing per callback.
Figures figures_of(std::vector<double> seconds, double period) {
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(seconds.size()))) - 1;
        return seconds[std::min(i, seconds.size() - 1)] / period * 100.0;
    };
    return {at(0.5), at(0.99), seconds.back() / period * 100.0};
}

std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "?";
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    if (!read) return "?";
    std::string s(text);
    std::size_t cut = 0;
    for (int fields = 0; fields < 3 && cut != std::string::npos; ++fields) cut = s.find(' ', cut + 1);
    return s.substr(0, cut);
}

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

// Runs the callbacks on a thread of their own, as a device's callback thread.
Run run(test::Rig& rig, const Options& o, bool paced) {
    const double period = static_cast<double>(o.frames) / rate;
    const auto callbacks = static_cast<std::size_t>(o.seconds / period);
    std::vector<float> buffer(o.frames * 2);
    std::vector<double> spent;
    std::vector<double> cpu;
    spent.reserve(callbacks);
    cpu.reserve(callbacks);
    std::thread audio([&] {
        // A second of warm-up: instances made, caches and the pool warm.
        for (std::size_t i = 0; i < static_cast<std::size_t>(1.0 / period); ++i)
            output_callback(*rig.state, buffer.data(), buffer.size());
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (std::size_t i = 0; i < callbacks; ++i) {
            if (paced) {
                add_ns(next, static_cast<long>(period * 1e9));
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            const double c0 = thread_cpu_seconds();
            const auto t0 = std::chrono::steady_clock::now();
            output_callback(*rig.state, buffer.data(), buffer.size());
            spent.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu.push_back(thread_cpu_seconds() - c0);
            if (i % 256 == 0) rig.take_replies();
        }
    });
    audio.join();
    rig.take_replies();
    return {figures_of(std::move(spent), period), figures_of(std::move(cpu), period)};
}

}  // namespace
}  // namespace wavelark::playback

int main(int argc, char** argv) {
    using namespace wavelark::playback;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::strtod(argv[++i], nullptr) : 0.0; };
        if (a == "--tracks") o.tracks = static_cast<std::size_t>(next());
        else if (a == "--threads") o.threads = static_cast<std::size_t>(next());
        else if (a == "--frames") o.frames = static_cast<std::size_t>(next());
        else if (a == "--seconds") o.seconds = next();
        else if (a == "--working-eq") o.working_eq = true;
        else if (a.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (o.tracks == 0 || o.threads == 0 || o.frames == 0 || !(o.seconds > 0.0)) {
        std::fprintf(stderr, "tracks, threads, frames and seconds must be positive\n");
        return 2;
    }
    wavelark::mix::set_render_pool_threads(o.threads);
    test::Rig rig(effects_session(o), rate);
    rig.state->device_channels = 2;
    rig.send(command::Play{0, std::nullopt, LoopRange{0, static_cast<std::int64_t>(source_frames)}});
    for (const bool paced : {true, false}) {
        const Run f = run(rig, o, paced);
        std::printf("effects callback %s: median=%.1f%% p99=%.1f%% max=%.1f%% callback thread CPU median=%.1f%% p99=%.1f%% "
                    "(tracks=%zu frames=%zu threads=%zu eq=%s load=%s)\n",
                    paced ? "paced" : "back to back", f.wall.median, f.wall.p99, f.wall.max, f.cpu.median, f.cpu.p99,
                    o.tracks, o.frames, o.threads, o.working_eq ? "working" : "defaults", load_average().c_str());
    }
    return 0;
}
