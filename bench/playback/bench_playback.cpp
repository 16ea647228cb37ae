// The audio callback against the mix alone: `render_output` of a 64-track
// 48 kHz session on a 44.1 kHz device with 512-frame buffers (commands,
// rate conversion, meters and all) beside `MixRenderer::process_block` of
// the same session in 512-frame blocks, both per session frame. Prints
// "callback: overhead=X allocations=N" (overhead = ours ÷ the mix alone).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "alloc_counter.hpp"
#include "../bench_common.hpp"
#include "rig.hpp"

namespace wavelark::playback {
namespace {

// Plays one looped session through the full output callback and through the bare mix renderer, and
// compares the time each needs per session frame. Callback and MixAlone each keep their own
// playhead and reusable buffer, and their run methods return the frames covered, which puts both
// on one scale. The registered benchmarks run first; main then warms both up on a separate thread,
// times them in turn and prints the ratio.
std::shared_ptr<const model::Session> busy_session() {
    model::Session s;
    const auto source = test::add_source(s, {test::ramp(480000, 1e-6f), test::ramp(480000, -1e-6f)});
    for (int i = 0; i < 64; ++i) {
        const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        test::add_audio_clip(s, track, source, 0, 480000);
        test::edit_track(s, track).mixer.inserts[0] = model::Insert::make("gain");
    }
    return std::make_shared<const model::Session>(std::move(s));
}

// As long as the clips, so playback never leaves the audio.
constexpr LoopRange loop{0, 480000};
constexpr std::size_t device_frames = 512;

struct Callback {
    test::Rig rig;
    std::vector<float> buffer = std::vector<float>(device_frames * 2);
    explicit Callback(std::shared_ptr<const model::Session> s) : rig(std::move(s), 44100.0) {
        // Must agree with buffer, which holds two samples for each device frame.
        rig.state->device_channels = 2;
        rig.send(command::Play{0, std::nullopt, loop});
    }
    // Session frames consumed.
    std::int64_t run(int callbacks) {
        std::int64_t frames = 0;
        for (int i = 0; i < callbacks; ++i) {
            const std::int64_t before = rig.state->position;
            output_callback(*rig.state, buffer.data(), buffer.size());
            std::int64_t moved = rig.state->position - before;
            // A negative move means the playhead wrapped. Going from 479,800 to 357 gives
            // -479,443, and adding the loop's 480,000 yields 557 frames. This holds while one
            // callback covers less than a whole loop.
            if (moved < 0) moved += loop.second - loop.first;
            frames += moved;
        }
        rig.take_replies();
        return frames;
    }
};

struct MixAlone {
    std::shared_ptr<const model::Session> session;
    mix::MixRenderer renderer{48000.0f, 512};
    mix::Buffers out = mix::Buffers(2, mix::Buffer(512, 0.0f));
    std::int64_t position = 0;
    explicit MixAlone(std::shared_ptr<const model::Session> s) : session(std::move(s)) {
        renderer.live = renderer.hosted_from_ui = true;
    }
    std::int64_t run(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            // Blocks never straddle the loop's end. The 937th starts at 479,232; the next would
            // end at 480,256, so it starts at 0 and the last 256 frames are skipped.
            if (position + 512 > loop.second) position = 0;
            renderer.process_block(*session, position, 512, out);
            position += 512;
        }
        renderer.take_retired();
        return static_cast<std::int64_t>(blocks) * 512;
    }
};

double seconds_per_frame(const std::function<std::int64_t()>& run) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::int64_t frames = run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The fastest of five rounds counts, as other work on the machine can only add time. With
        // 204,800 frames in 2.048 ms the result is 10 ns per frame; the lower bound of 1 avoids
        // dividing by zero when nothing moved.
        best = std::min(best, s / static_cast<double>(std::max<std::int64_t>(frames, 1)));
    }
    return best;
}

void BM_RenderOutput(benchmark::State& state) {
    Callback cb(busy_session());
    cb.run(50);
    std::int64_t frames = 0;
    for (auto _ : state) frames += cb.run(1);
    // One callback consumes about 557 session frames at 44.1 kHz, one bare block 512, so compare
    // the two rows by items per second, not by time per iteration.
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_RenderOutput)->Unit(benchmark::kMicrosecond);

void BM_ProcessBlockAlone(benchmark::State& state) {
    MixAlone mix(busy_session());
    mix.run(50);
    std::int64_t frames = 0;
    for (auto _ : state) frames += mix.run(1);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ProcessBlockAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::playback

int main(int argc, char** argv) {
    using namespace wavelark::playback;
    const int status = wavelark::bench::run_benchmarks(argc, argv);
    if (status != 0) return status;
    auto session = busy_session();
    Callback cb(session);
    MixAlone mix(session);
    double ours = 0.0;
    double theirs = 0.0;
    std::size_t allocations = 0;
    // On a thread of its own, as the device's callback thread would be.
    std::thread audio([&] {
        cb.run(200);
        mix.run(200);
        // Reset after the warm-up, so first-use allocations stay out. The count then spans five
        // rounds of 400 callbacks, take_replies included, and is read before the bare mix is
        // timed.
        wavelark::base::test::reset_total_allocations();
        ours = seconds_per_frame([&] { return cb.run(400); });
        allocations = wavelark::base::test::total_allocations();
        theirs = seconds_per_frame([&] { return mix.run(400); });
    });
    // The thread writes ours, theirs and allocations by reference, so they may be read only after
    // this join.
    audio.join();
    std::printf("callback: overhead=%.3f allocations=%zu (render_output %.1f ns/frame, process_block %.1f ns/frame)\n",
                ours / theirs, allocations, ours * 1e9, theirs * 1e9);
    return 0;
}
