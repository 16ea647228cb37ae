// The per-track render on one core: 1,000 stereo tracks (one clip each with
// clip gain and fades, fader at -6 dB) rendered by render_track_block and
// summed into a stereo bus through mix_through_matrix, 48 kHz, 512-frame
// blocks; beside a plain loop that sums the same source samples with one
// gain. Prints
//   track render: tracks_per_core=N reference=N allocations=N
// where tracks_per_core is how many tracks fit in real time on one core and
// allocations counts every heap allocation of the timed blocks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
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
        p += block;
        benchmark::DoNotOptimize(f.bus[0][0]);
    }
}
BENCHMARK(run_blocks<&Fixture::render>)->Name("TrackRender")->Unit(benchmark::kMillisecond);
BENCHMARK(run_blocks<&Fixture::reference>)->Name("ReferenceSum")->Unit(benchmark::kMillisecond);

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
    return 0;
}
