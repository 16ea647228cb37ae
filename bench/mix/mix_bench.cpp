// The per-track render on one core: 1,000 stereo tracks (one clip each with
// clip gain and fades, fader at -6 dB) rendered by render_track_block and
// summed into a stereo bus through mix_through_matrix, 48 kHz, 512-frame
// blocks; beside a plain loop that sums the same source samples with one
// gain. Prints
//   track render: tracks_per_core=N reference=N allocations=N
// where tracks_per_core is how many tracks fit in real time on one core and
// allocations counts every heap allocation of the timed blocks.
//
// Then the whole block processing of the same 1,000 tracks (pans -0.5/+0.5,
// to the main output) on a pool of one thread and on every core:
//   mix block: tracks_per_core=N speedup=X allocations=N
// and bounces of 8 and 32 stereo 16-bit WAV files of 20 s (decode, render in
// 1,024-frame blocks, encode 32-bit float, write) beside `sox -m` doing the
// same plain sum of the same files into the same format, both as a fresh
// process each time, timed alike by the processor time of the process, in
// interleaved rounds (7, or WAVELARK_BENCH_ROUNDS):
//   bounce N tracks, both fresh processes, ...: ours=… sox=… speedup=X;
//     start-up taken off: ... speedup=Y; max_diff=D identical=0|1
// The second figure takes each side's run on N files of one sample off its
// own: start-up, the headers and the written file. Run it pinned to one core
// (taskset -c N): the children inherit the core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "../peer_timing.hpp"
#include "alloc_counter.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/routing.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "wavelark/mix/track_render.hpp"

namespace {

using namespace wavelark;
using mix::Buffer;
using mix::Buffers;

constexpr std::size_t track_count = 1000;
constexpr std::size_t block = 512;
constexpr double rate = 48000.0;
constexpr std::size_t source_count = 16;
constexpr std::size_t source_frames = 48000 * 20;
constexpr std::int64_t start_position = 24000;  // inside the fade-ins
constexpr int blocks_per_run = 100;

struct Fixture {
    model::Session session;
    std::unique_ptr<mix::MixRenderer> renderer;
    Buffers bus = Buffers(2, Buffer(block, 0.0f));
    mix::GainMatrix matrix{};

    Fixture() {
        for (std::size_t s = 0; s < source_count; ++s) {
            auto audio = std::make_shared<model::SourceAudio>();
            for (int c = 0; c < 2; ++c) {
                Buffer ch(source_frames);
                for (std::size_t k = 0; k < source_frames; ++k)
                    ch[k] = static_cast<float>(std::sin(0.001 * static_cast<double>(k * (s + 1) + c)));
                audio->channels.push_back(std::move(ch));
            }
            session.audio_map[s + 1] = std::move(audio);
        }
        session.next_id = 100;
        for (std::size_t i = 0; i < track_count; ++i) {
            const auto id = session.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
            model::Track& t = *session.track_by_id(id);
            t.mixer.volume_db = -6.0f;
            t.mixer.pan = {-0.5f, 0.5f};
            auto clip = model::Clip::make(session.alloc_id(), "c", 0, source_frames - 1000,
                                          model::AudioContent{i % source_count + 1, static_cast<std::int64_t>(i % 997)});
            clip.gain_db = -3.0f;
            clip.fade_in = {48000, model::FadeShape::EqualPower};
            clip.fade_out = {48000, model::FadeShape::Linear};
            t.playlists[0].clips.push_back(std::move(clip));
        }
        renderer = std::make_unique<mix::MixRenderer>(static_cast<float>(rate), block);
        renderer->sync_session(session);
        mix::channel_gain_matrix(matrix, model::ChannelFormat::stereo(), 2, model::ChannelFormat::stereo(), 2,
                                 mix::PanInputs{}, 0);
    }

    void render(std::int64_t position) {
        mix::MixRenderer& r = *renderer;
        r.sync_session(session);
        for (auto& b : bus) std::fill(b.begin(), b.end(), 0.0f);
        const mix::TrackBlock tb{&r.bus_buffers, r.input_buffers, false, false, position, block, false};
        for (std::size_t index : r.render_order) {
            const model::Track& track = session.tracks[index];
            auto& state = r.track_states.at(track.id);
            mix::render_track_block(session, track, state, tb);
            mix::mix_through_matrix(state.channels, 2, block, bus, 2, matrix, 1.0f);
        }
    }

    // The same source samples summed with one gain.
    void reference(std::int64_t position) {
        for (auto& b : bus) std::fill(b.begin(), b.end(), 0.0f);
        const float gain = 0.5f;
        for (std::size_t i = 0; i < track_count; ++i) {
            const auto& audio = *session.audio_map.at(i % source_count + 1);
            const std::size_t offset = static_cast<std::size_t>(position) + i % 997;
            for (int c = 0; c < 2; ++c) {
                const float* src = audio.channels[c].data() + offset;
                float* dst = bus[c].data();
                for (std::size_t k = 0; k < block; ++k) dst[k] += src[k] * gain;
            }
        }
    }
};

// Wall seconds of the best of `attempts` runs of `run`.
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

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Processor seconds per block, best of a few runs: the program runs on one
// thread, so its processor time is the time of one core even on a busy machine.
template <class F>
double seconds_per_block(F&& run) {
    double best = 1e9;
    for (int attempt = 0; attempt < 7; ++attempt) {
        const std::clock_t t0 = std::clock();
        for (int b = 0; b < blocks_per_run; ++b) run(start_position + static_cast<std::int64_t>(b * block));
        const double d = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
        best = std::min(best, d / blocks_per_run);
    }
    return best;
}

template <void (Fixture::*Run)(std::int64_t)>
void run_blocks(benchmark::State& state) {
    Fixture& f = fixture();
    std::int64_t p = start_position;
    for (auto _ : state) {
        (f.*Run)(p);
        // A fast machine runs enough blocks to pass the sources' end: start
        // again inside the fade-ins before the last block would read past it.
        p += block;
        if (p + static_cast<std::int64_t>(block + 997 + 1000) > static_cast<std::int64_t>(source_frames)) p = start_position;
        benchmark::DoNotOptimize(f.bus[0][0]);
    }
}
BENCHMARK(run_blocks<&Fixture::render>)->Name("TrackRender")->Unit(benchmark::kMillisecond);
BENCHMARK(run_blocks<&Fixture::reference>)->Name("ReferenceSum")->Unit(benchmark::kMillisecond);

// The whole block processing of the fixture's session.
void mix_block_row(Fixture& f) {
    mix::MixRenderer r(static_cast<float>(rate), block);
    Buffers out(2, Buffer(block, 0.0f));
    std::int64_t p = start_position;
    auto blocks = [&] {
        for (int b = 0; b < blocks_per_run; ++b) {
            r.process_block(f.session, p, block, out);
            p += block;
        }
    };
    mix::set_render_pool_threads(1);
    blocks();
    const double one = best_wall(5, blocks) / blocks_per_run;
    mix::set_render_pool_threads(0);
    blocks();
    blocks();
    base::test::reset_total_allocations();
    const double all = best_wall(5, blocks) / blocks_per_run;
    const std::size_t allocations = base::test::total_allocations();
    const double block_seconds = static_cast<double>(block) / rate;
    std::printf("mix block: tracks_per_core=%lld speedup=%.2f allocations=%zu\n",
                static_cast<long long>(static_cast<double>(track_count) * block_seconds / one), one / all, allocations);
}

namespace fs = std::filesystem;

constexpr std::size_t bounce_files = 32;
constexpr std::size_t bounce_frames = 48000 * 20;

std::string input_name(const char* stem, std::size_t i) { return stem + std::to_string(i + 1) + ".wav"; }

// The inputs of the bounce rows: `count` stereo 16-bit WAV files of noise at
// -30 dBFS, `frames` long, named {stem}1.wav, {stem}2.wav, ...
bool write_inputs(const fs::path& dir, const char* stem, std::size_t count, std::size_t frames) {
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        audio_io::AudioBuffer buffer;
        buffer.sample_rate = 48000;
        for (int c = 0; c < 2; ++c) {
            Buffer ch(frames);
            for (float& v : ch) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f / 32.0f;
            }
            buffer.channels.push_back(std::move(ch));
        }
        const auto bytes = audio_io::encode_wav(buffer, {.bits = 16});
        if (!bytes || !base::write_file(dir / input_name(stem, i),
                                        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
            return false;
    }
    return true;
}

// Ours, as the child process of a bounce row: the first `count` inputs
// decoded, each on a track, rendered in 1,024-frame blocks, encoded as
// 32-bit float and written to `out`.
int bounce_once(const fs::path& dir, const char* stem, std::size_t count, const fs::path& out) {
    model::Session s;
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = base::read_file_bytes(dir / input_name(stem, i));
        auto decoded = bytes ? audio_io::decode_audio(*bytes, ".wav") : decltype(audio_io::decode_audio({})){};
        if (!bytes || !decoded) return 1;
        const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        const auto source = s.alloc_id();
        auto audio = std::make_shared<model::SourceAudio>();
        frames = std::max<std::int64_t>(frames, static_cast<std::int64_t>(decoded->audio.frames()));
        const auto length = static_cast<std::int64_t>(decoded->audio.frames());
        audio->channels = std::move(decoded->audio.channels);
        s.audio_map[source] = std::move(audio);
        s.track_by_id(id)->playlists[0].clips.push_back(
            model::Clip::make(s.alloc_id(), "c", 0, length, model::AudioContent{source, 0}));
    }
    audio_io::AudioBuffer mixed;
    mixed.sample_rate = 48000;
    mixed.channels = mix::render_mix_range(s, 0, frames, 1024);
    const auto bytes = audio_io::encode_wav(mixed, {.bits = 32, .float_samples = true, .keep_float_range = true});
    if (!bytes || !base::write_file(out, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        return 1;
    return 0;
}

// Both sides as a fresh process, started the same way (a shell command) on
// the same input files into the same output format: this program again with
// --bounce-once, and `sox -m` with a gain of 1 on each input (a plain sum, as
// ours). Each side's processor time (user + system, from wait4) in rounds
// that take turns, ours then sox; the medians, start-up included, and the
// medians less each side's run on as many inputs of one sample each (its
// start-up, reading the headers and writing a file).
struct Bounce {
    double ours = -1, sox = -1;          // start-up included
    double ours_work = -1, sox_work = -1;  // start-up taken off
    std::string ours_modes, sox_modes;
    double max_diff = 1.0;
    bool identical = false;
};

Bounce bounce_row(const std::string& self, const fs::path& dir, std::size_t count, int rounds) {
    const auto ours_cmd = [&](const char* stem, const fs::path& out) {
        return bench::quoted(self) + " --bounce-once " + bench::quoted(dir.string()) + " " + stem + " " +
               std::to_string(count) + " " + bench::quoted(out.string());
    };
    const auto sox_cmd = [&](const char* stem, const fs::path& out) {
        std::string c = "sox -m";
        for (std::size_t i = 0; i < count; ++i) c += " -v 1 " + bench::quoted((dir / input_name(stem, i)).string());
        return c + " -e floating-point -b 32 " + bench::quoted(out.string()) + " 2>/dev/null";
    };
    std::vector<double> ours, sox, ours_start, sox_start;
    Bounce b;
    for (int r = 0; r < rounds; ++r) {
        const bench::ProcessTime a = bench::run_timed(ours_cmd("t", dir / "ours.wav"));
        const bench::ProcessTime z = bench::run_timed(sox_cmd("t", dir / "sox.wav"));
        const bench::ProcessTime a0 = bench::run_timed(ours_cmd("s", dir / "ours_start.wav"));
        const bench::ProcessTime z0 = bench::run_timed(sox_cmd("s", dir / "sox_start.wav"));
        if (a.cpu < 0 || z.cpu < 0 || a0.cpu < 0 || z0.cpu < 0) return b;
        ours.push_back(a.cpu);
        sox.push_back(z.cpu);
        ours_start.push_back(a0.cpu);
        sox_start.push_back(z0.cpu);
    }
    b.ours = bench::median(ours);
    b.sox = bench::median(sox);
    b.ours_work = b.ours - bench::median(ours_start);
    b.sox_work = b.sox - bench::median(sox_start);
    b.ours_modes = bench::modes_text("ours", ours);
    b.sox_modes = bench::modes_text("sox", sox);

    const auto read = [](const fs::path& path) {
        const auto bytes = base::read_file_bytes(path);
        return bytes ? audio_io::decode_audio(*bytes, ".wav") : decltype(audio_io::decode_audio({})){};
    };
    const auto ours_audio = read(dir / "ours.wav");
    const auto sox_audio = read(dir / "sox.wav");
    if (ours_audio && sox_audio && ours_audio->audio.channels.size() == 2 && sox_audio->audio.channels.size() == 2) {
        b.max_diff = 0.0;
        for (int c = 0; c < 2; ++c) {
            const Buffer& x = ours_audio->audio.channels[c];
            const Buffer& y = sox_audio->audio.channels[c];
            if (x.size() != y.size()) b.max_diff = 1.0;
            for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k)
                b.max_diff = std::max(b.max_diff, static_cast<double>(std::fabs(x[k] - y[k])));
        }
        b.identical = ours_audio->audio.channels == sox_audio->audio.channels;
    }
    return b;
}

void bounce_rows(const std::string& self) {
    const fs::path dir = fs::temp_directory_path() / ("wavelark_bench_mix_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (!write_inputs(dir, "t", bounce_files, bounce_frames) || !write_inputs(dir, "s", bounce_files, 1)) {
        std::printf("bounce: could not write the inputs\n");
        return;
    }
    const int rounds = bench::rounds_wanted(7);
    const std::string load_before = bench::load_text();
    for (const std::size_t count : {std::size_t{8}, bounce_files}) {
        const Bounce b = bounce_row(self, dir, count, rounds);
        if (b.ours < 0) {
            std::printf("bounce %zu tracks: a side failed (sox missing?)\n", count);
            continue;
        }
        std::printf("bounce %zu tracks, both fresh processes, medians of %d interleaved rounds: ours=%.3f s sox=%.3f s "
                    "speedup=%.2f; start-up taken off: ours=%.3f s sox=%.3f s speedup=%.2f; max_diff=%.3g "
                    "identical=%d%s%s\n",
                    count, rounds, b.ours, b.sox, b.sox / b.ours, b.ours_work, b.sox_work, b.sox_work / b.ours_work,
                    b.max_diff, b.identical ? 1 : 0, b.ours_modes.c_str(), b.sox_modes.c_str());
    }
    std::printf("bounce: cores=%s load before=%s after=%s\n", bench::affinity_text().c_str(), load_before.c_str(),
                bench::load_text().c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string_view(argv[1]) == "--bounce-once")
        return bounce_once(argv[2], argv[3], static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10)), argv[5]);
    const std::string self = bench::self_path(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Fixture& f = fixture();
    f.render(start_position);  // warm-up
    base::test::reset_total_allocations();
    const double ours = seconds_per_block([&](std::int64_t p) { f.render(p); });
    const std::size_t allocations = base::test::total_allocations();
    const double theirs = seconds_per_block([&](std::int64_t p) { f.reference(p); });
    const double block_seconds = static_cast<double>(block) / rate;
    auto per_core = [&](double seconds) {
        return static_cast<long long>(static_cast<double>(track_count) * block_seconds / seconds);
    };
    std::printf("track render: tracks_per_core=%lld reference=%lld allocations=%zu\n", per_core(ours),
                per_core(theirs), allocations);
    mix_block_row(f);
    bounce_rows(self);
    return 0;
}
