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
// and a bounce of 32 stereo 16-bit WAV files of 20 s (decode, render in
// 1,024-frame blocks, encode 32-bit float, write) beside `sox -m` doing the
// same plain sum, best of three each:
//   bounce 32 tracks: speedup=X max_diff=D identical=0|1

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
#include <vector>

#include <unistd.h>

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

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void bounce_row() {
    constexpr std::size_t files = 32;
    constexpr std::size_t frames = 48000 * 20;
    const fs::path dir = fs::temp_directory_path() / ("wavelark_bench_mix_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> inputs;
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < files; ++i) {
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
        inputs.push_back(dir / ("t" + std::to_string(i + 1) + ".wav"));
        if (!bytes || !base::write_file(inputs.back(), std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
            std::printf("bounce 32 tracks: could not write the inputs\n");
            return;
        }
    }

    std::vector<Buffers> renders;
    auto ours = [&] {
        model::Session s;
        for (const fs::path& path : inputs) {
            const auto bytes = base::read_file_bytes(path);
            auto decoded = bytes ? audio_io::decode_audio(*bytes, ".wav") : decltype(audio_io::decode_audio({})){};
            if (!bytes || !decoded) std::abort();
            const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
            const auto source = s.alloc_id();
            auto audio = std::make_shared<model::SourceAudio>();
            audio->channels = std::move(decoded->audio.channels);
            s.audio_map[source] = std::move(audio);
            s.track_by_id(id)->playlists[0].clips.push_back(
                model::Clip::make(s.alloc_id(), "c", 0, frames, model::AudioContent{source, 0}));
        }
        audio_io::AudioBuffer mixed;
        mixed.sample_rate = 48000;
        mixed.channels = mix::render_mix_range(s, 0, frames, 1024);
        const auto bytes = audio_io::encode_wav(mixed, {.bits = 32, .float_samples = true, .keep_float_range = true});
        if (!bytes || !base::write_file(dir / "ours.wav", std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
            std::abort();
        renders.push_back(std::move(mixed.channels));
    };
    std::string sox = "sox -m";
    for (const fs::path& path : inputs) sox += " -v 1 " + quoted(path);
    sox += " -e floating-point -b 32 " + quoted(dir / "sox.wav") + " 2>/dev/null";
    bool sox_ok = true;
    auto theirs = [&] { sox_ok = sox_ok && std::system(sox.c_str()) == 0; };

    const double t_ours = best_wall(3, ours);
    const double t_sox = best_wall(3, theirs);
    const auto sox_bytes = base::read_file_bytes(dir / "sox.wav");
    auto sox_audio = sox_ok && sox_bytes ? audio_io::decode_audio(*sox_bytes, ".wav") : decltype(audio_io::decode_audio({})){};
    double max_diff = 1.0;
    if (sox_audio && sox_audio->audio.channels.size() == 2) {
        max_diff = 0.0;
        for (int c = 0; c < 2; ++c) {
            const Buffer& a = renders.front()[c];
            const Buffer& b = sox_audio->audio.channels[c];
            if (a.size() != b.size()) max_diff = 1.0;
            for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
                max_diff = std::max(max_diff, static_cast<double>(std::fabs(a[k] - b[k])));
        }
    }
    const bool identical = renders.size() >= 2 && renders[0] == renders[1];
    std::printf("bounce 32 tracks: speedup=%.2f max_diff=%.3g identical=%d%s\n", t_sox / t_ours, max_diff,
                identical ? 1 : 0, sox_ok ? "" : " (sox failed)");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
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
    bounce_row();
    return 0;
}
