// One Mix window frame of 200 strips with every section shown (views
// ["all"]) and the meters fed: 180 stereo tracks with an EQ 7-Band, a
// compressor and two sends, ten mono tracks on a 5.1 bus (surround
// panners) and ten 5.1 tracks (six-bar meters), beside an empty frame. Both
// are processor time of the whole headless 1600 x 1000 frame, NewFrame to
// Render. Strips are not virtualised, so every strip runs; the last line
// gives both figures and what the panel adds.

#include <benchmark/benchmark.h>

#include <memory>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double mixer = 0;
    double plain = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

model::Session bench_session() {
    using model::ChannelFormat;
    model::Session s;
    const std::uint64_t reverb = s.ensure_bus("Reverb", ChannelFormat::stereo());
    const std::uint64_t delay = s.ensure_bus("Delay", ChannelFormat::stereo());
    const std::uint64_t surround = s.ensure_bus("Surround", ChannelFormat::of(ChannelFormat::Kind::Surround51));
    for (int i = 0; i < 200; ++i) {
        const bool mono = i >= 180 && i < 190, wide = i >= 190;
        const ChannelFormat format = mono   ? ChannelFormat::mono()
                                     : wide ? ChannelFormat::of(ChannelFormat::Kind::Surround51)
                                            : ChannelFormat::stereo();
        model::Track& t = *s.track_mut(s.add_track(model::TrackKind::Audio, format, "Track " + std::to_string(i + 1)));
        if (mono) {
            t.mixer.output = model::Route::bus(surround);
        } else if (!wide) {
            t.mixer.inserts[0] = model::Insert::make("eq_7band");
            t.mixer.inserts[0]->params["mid_gain"] = 4.0f;
            t.mixer.inserts[1] = model::Insert::make("compressor");
            for (const auto& [slot, bus] : {std::pair{0, reverb}, std::pair{1, delay}}) {
                model::SendSlot send;
                send.target = model::Route::bus(bus);
                send.level_db = -12.0f;
                t.mixer.sends[static_cast<std::size_t>(slot)] = send;
            }
        }
    }
    return s;
}

void BM_mixer_frame(benchmark::State& state) {
    gui();
    test::FakePlayback* link = nullptr;
    static std::unique_ptr<UiApp> app = test::make_linked_app(link, bench_session());
    app->ui_state.mix_views = {"all"};
    // Playing, so the strips get the levels; every track has a meter record.
    app->engine.set_playing(true);
    for (const model::Track& t : app->engine.session()->tracks) {
        TrackLevels& lv = app->meters.levels.tracks[t.id];
        lv.left = lv.right = 0.4f;
        lv.peaks.assign(t.format.channel_count(), 0.3f);
        app->meters.display[t.id] = MeterDisplay{{0.4f, 0.4f}, {0.5f, 0.5f}, 0.0f, 2.0f, false};
    }
    const auto frame = [&] {
        bench::begin_host_frame();
        UiCommandSink sink(*app);
        const FrameContext context = frame_context(*app);
        draw_mixer(context, app->windows.state<MixerState>(mixer_window_id), sink);
        bench::end_host_frame();
    };
    figures().mixer = bench::frame_seconds(state, frame);
}
BENCHMARK(BM_mixer_frame)->Unit(benchmark::kMillisecond);

void BM_plain_frame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return wavelark::bench::run_frame_benchmarks(argc, argv, "mixer", figures().mixer, figures().plain);
}
