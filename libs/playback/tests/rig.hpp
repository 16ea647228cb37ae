#pragma once
// An AudioThreadState driven by hand, with the interface ends of its two
// channels, and sessions whose output is easy to predict.

#include <memory>
#include <span>
#include <vector>

#include "session_builder.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/playback/callback.hpp"

namespace wavelark::playback::test {

using mix::test::add_audio_clip;
using mix::test::add_source;
using mix::test::edit_track;
using mix::test::ramp;

struct Rig {
    Sender<PlaybackCommand> commands;
    Receiver<PlaybackReply> replies;
    std::shared_ptr<PlaybackShared> shared = std::make_shared<PlaybackShared>();
    std::unique_ptr<AudioThreadState> state;

    explicit Rig(std::shared_ptr<const model::Session> session, double device_rate = 48000.0,
                 bool waveform = false) {
        auto [ctx, crx] = make_channel<PlaybackCommand>(command_capacity);
        auto [rtx, rrx] = make_channel<PlaybackReply>(reply_capacity);
        commands = std::move(ctx);
        replies = std::move(rrx);
        state = std::make_unique<AudioThreadState>(std::move(crx), shared, std::move(session), device_rate,
                                                   std::move(rtx), waveform);
    }
    bool send(PlaybackCommand command) { return commands.send(command); }
    std::vector<float> render(std::size_t frames, std::uint64_t channels) {
        std::vector<float> out(frames * std::max<std::uint64_t>(channels, 1), 7.0f);
        render_output(*state, out, channels);
        return out;
    }
    std::vector<PlaybackReply> take_replies() {
        std::vector<PlaybackReply> out;
        while (auto r = replies.try_receive()) out.push_back(std::move(*r));
        return out;
    }
};

// A stereo audio track playing a clip of two ramps (left rising, right
// falling) from 0 for `frames` frames.
inline std::shared_ptr<const model::Session> ramp_session(std::uint32_t rate = 48000, std::size_t frames = 200000,
                                                          float step = 1e-4f) {
    model::Session s;
    s.sample_rate = rate;
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    std::vector<float> right = ramp(frames, -step);
    const auto source = add_source(s, {ramp(frames, step), std::move(right)});
    add_audio_clip(s, track, source, 0, static_cast<std::int64_t>(frames));
    return std::make_shared<const model::Session>(std::move(s));
}

// What the mix renders at `start` for `frames` frames, one buffer per main
// output channel, rendered in blocks of `block`.
inline mix::Buffers reference_mix(const model::Session& s, std::int64_t start, std::size_t frames,
                                  std::size_t block = 512) {
    mix::MixRenderer r(static_cast<float>(s.sample_rate), 512);
    r.live = true;
    r.hosted_from_ui = true;
    const std::size_t channels = main_channel_count(s);
    mix::Buffers out(channels);
    mix::Buffers scratch(channels, mix::Buffer(512, 0.0f));
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(block, frames - done);
        r.process_block(s, start + static_cast<std::int64_t>(done), n, scratch);
        for (std::size_t c = 0; c < channels; ++c) out[c].insert(out[c].end(), scratch[c].begin(), scratch[c].begin() + n);
        done += n;
    }
    return out;
}

}  // namespace wavelark::playback::test
