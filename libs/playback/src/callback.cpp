/*
 * Runs the audio-thread half of playback. A device callback first takes the waiting commands, then
 * publishes the transport state, then fills the interleaved output from the audition, from the mix
 * renderer or with silence. The session is rendered at its own rate in blocks into `scratch`, and
 * a fractional read position walks over the block, so sample-rate conversion and play speed are
 * one step. Objects that commands displace go back as replies, with a small reserved list for
 * those the channel refuses. Meters are shared under a lock that this thread tries but does not
 * wait for.
 */
#include "wavelark/playback/callback.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/realtime_thread.hpp"
#include "wavelark/mix/routing.hpp"
#include "read_position.hpp"

namespace wavelark::playback {

namespace {

// Room for replies that the channel refused. It is reserved once in the constructor, and
// send_reply stops adding at the capacity, so push_back does not allocate on the audio thread.
constexpr std::size_t held_capacity = 64;

// Merges the command lambdas into one visitor, so std::visit picks the branch by the command's
// type and the build fails when a type has no branch.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// Floors before converting, so a negative position goes down: -0.5 gives -1, where truncation
// alone would give 0.
std::int64_t floor_i64(double v) { return base::trunc_to_i64(std::floor(v)); }
using detail::floor_u64;
std::uint64_t ceil_u64(double v) { return base::trunc_to_unsigned<std::uint64_t>(std::ceil(v)); }
using base::sat_add;
using base::sat_sub;

// Every channel gets the full render_block length, so a shorter block needs no resizing;
// `block_len` tells how much of it counts.
mix::Buffers zero_buffers(std::size_t count) { return mix::Buffers(count, mix::Buffer(render_block, 0.0f)); }

// When true, blocks keep being rendered with the transport stopped. It takes both an input tap and
// at least one track that is armed or set to monitor its input.
bool monitoring_wanted(const AudioThreadState& state) {
    if (!state.input_tap || !state.session) return false;
    for (const auto& held : state.session->tracks) {
        const model::Track& t = mix::part(held);
        if (t.mixer.record_arm || t.mixer.input_monitor) return true;
    }
    return false;
}

// The rate is given at construction, which is why SetSession builds a fresh renderer when the
// session's rate changes.
std::unique_ptr<mix::MixRenderer> make_renderer(float rate) {
    auto r = std::make_unique<mix::MixRenderer>(rate, render_block);
    r->live = true;
    r->hosted_from_ui = true;
    return r;
}

}  // namespace

// assign() reuses the target's storage, so this allocates only when the source has more peaks than
// the target has room for.
void copy_meter(mix::TrackMeter& to, const mix::TrackMeter& from) {
    to.peaks.assign(from.peaks.begin(), from.peaks.end());
    to.left = from.left;
    to.right = from.right;
    to.gain_reduction_db = from.gain_reduction_db;
}

std::size_t main_channel_count(const model::Session& session) { return mix::main_output_format(session).second; }

// Left and right weights per main channel, applied by write_frame when the mix is folded down.
// Entries that are not filled in stay zero and add nothing to the fold.
FoldGains stereo_fold_gains(const model::Session& session) {
    FoldGains gains{};
    using Kind = model::ChannelFormat::Kind;
    const auto [format, count] = mix::main_output_format(session);
    // Only the first ambisonic channel reaches the fold, equally on both sides.
    if (format.kind == Kind::Ambisonics) {
        gains[0] = {mix::fold_half_power, mix::fold_half_power};
        return gains;
    }
    std::size_t i = 0;
    for (model::Speaker s : format.speakers()) {
        if (i >= gains.size() || i >= count) break;
        gains[i++] = mix::fold_to_stereo(s);
    }
    return gains;
}

AudioThreadState::AudioThreadState(Receiver<PlaybackCommand> commands_in, std::shared_ptr<PlaybackShared> shared_in,
                                   std::shared_ptr<const model::Session> session_in, double device_rate_in,
                                   Sender<PlaybackReply> replies_in, bool waveform_mode_in)
    : commands(std::move(commands_in)),
      replies(std::move(replies_in)),
      shared(std::move(shared_in)),
      session(std::move(session_in)),
      device_rate(device_rate_in),
      waveform_mode(waveform_mode_in) {
    // From here on `session` is not null, since SetSession ignores a null one too; the code below
    // dereferences it without a check.
    if (!session) session = std::make_shared<const model::Session>();
    // The renderer runs at the session's rate, not the device's; session_step bridges the two.
    renderer = make_renderer(static_cast<float>(session->sample_rate));
    scratch = zero_buffers(main_channel_count(*session));
    fold_gains = stereo_fold_gains(*session);
    held.reserve(held_capacity);
}

AudioThreadState::~AudioThreadState() = default;

// Sends in order and stops at the first refusal, then drops what went. With five held and room for
// three, `sent` is 3 and the last two move to the front.
void AudioThreadState::flush_held() {
    std::size_t sent = 0;
    while (sent < held.size() && replies.send(held[sent])) ++sent;
    if (sent == 0 && !held.empty() && !replies.connected()) {
        held.clear();  // nobody will take them: they die here
        return;
    }
    if (sent > 0) held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(sent));
}

// Keeps replies in order: older ones are flushed first, and the new one goes straight out only
// when none is left waiting. Otherwise it joins the end of `held`, while there is room.
void AudioThreadState::send_reply(PlaybackReply reply) {
    if (!held.empty()) flush_held();
    if (held.empty() && replies.send(reply)) return;
    if (!replies.connected()) return;  // the interface side is gone: destroyed here
    if (held.size() < held.capacity()) held.push_back(std::move(reply));
    // Else the reply dies here: the last resort when the interface stopped draining.
}

// Swaps the audition and stops the session transport, for entering and for leaving waveform mode
// alike. The old audition travels back in a reply, and zeroing `block_len` and `read_pos` makes
// the next session frame render a new block instead of playing the old one's rest.
void AudioThreadState::set_waveform_state(std::optional<WaveformAudition> source, bool mode) {
    if (audition) {
        send_reply(reply::ReturnedAudition{std::move(*audition)});
        audition.reset();
    }
    audition = std::move(source);
    waveform_mode = mode;
    playing = false;
    stop_at.reset();
    loop_range.reset();
    block_len = 0;
    read_pos = 0.0;
}

namespace {

// Hands plug-ins that need a restart to the interface thread. They come back in a Restarted
// command, where end_lend takes them in again.
void send_lent(AudioThreadState& state) {
    std::vector<dsp::PluginInstance*> lent = state.renderer->take_lent();
    if (!lent.empty()) state.send_reply(reply::LentForRestart{std::move(lent)});
}

void send_retired(AudioThreadState& state) {
    // A cheap look first, as this runs after each rendered block: take_retired is called only when
    // the renderer or one of its track states has something waiting.
    if (state.renderer->retired_instances.empty() && state.renderer->retired.empty()) {
        bool any = false;
        for (const auto& [id, ts] : state.renderer->track_states)
            if (!ts.retired.empty()) {
                any = true;
                break;
            }
        if (!any) return;
    }
    mix::RetiredGarbage garbage = state.renderer->take_retired();
    if (garbage.empty()) return;
    state.send_reply(reply::RetiredInstances{std::move(garbage.instances), std::move(garbage.other)});
}

// Session frames per device frame at the current speed.
double session_step(const AudioThreadState& state) {
    // 1000 permille is normal speed, held between 0.1 and 4. At 500 permille a 48000 Hz session on
    // a 96000 Hz device gives 0.5 * 48000 / 96000 = 0.25 session frames per device frame. The
    // lower bound on the device rate prevents a division by zero.
    const double speed = std::clamp(static_cast<double>(state.shared->speed_permille.load()) / 1000.0, 0.1, 4.0);
    return speed * static_cast<double>(state.session->sample_rate) / std::max(state.device_rate, 1.0);
}

// The transport (re)starts at `position` with the first frame of this buffer.
void publish_anchor(AudioThreadState& state) {
    // `buffer_frame` was set before the commands were drained, so it names the first device frame
    // of the buffer being filled. Position and loop must be up to date before this call.
    state.shared->anchor.publish(PlayAnchor{state.buffer_frame, state.position, session_step(state), state.loop_range});
}

// Returns true when the session changed.
bool drain_commands(AudioThreadState& state) {
    bool session_changed = false;
    // Takes all waiting commands in the order they were sent. A return inside a branch ends that
    // command only, not the loop.
    while (auto cmd = state.commands.try_receive()) {
        std::visit(
            Overload{
                [&](command::SetAudition& c) {
                    // A SetAudition without an audition switches waveform mode off and gives the
                    // output back to the session.
                    const bool mode = c.audition.has_value();
                    state.set_waveform_state(std::move(c.audition), mode);
                },
                [&](command::EnterWaveformEditor&) { state.set_waveform_state(std::nullopt, true); },
                [&](command::SetSession& c) {
                    if (!c.session) return;
                    reply::Released released;
                    const double old_rate = static_cast<double>(state.session->sample_rate);
                    const double new_rate = static_cast<double>(c.session->sample_rate);
                    // Whole-number rates that differ at all differ by at least 1, so half a hertz
                    // separates a real change from rounding.
                    if (std::fabs(new_rate - old_rate) > 0.5) {
                        auto fresh = make_renderer(static_cast<float>(c.session->sample_rate));
                        // After the swap `fresh` is the old renderer. Its instances go back first,
                        // as RetiredInstances, because that is the reply by which the interface
                        // side finds and closes their editor links; the emptied renderer follows
                        // in `released`.
                        std::swap(fresh, state.renderer);
                        std::vector<mix::InstancePtr> instances = fresh->take_all_instances();
                        state.send_reply(reply::RetiredInstances{std::move(instances), {}});
                        released.renderer = std::move(fresh);
                    }
                    // Must come after the possible swap, or the new instances would land in the
                    // renderer that is being sent away. The list itself goes back too, so its
                    // memory is not freed here.
                    state.renderer->adopt_pending_instances(c.prepared);
                    released.prepared = std::move(c.prepared);
                    const std::size_t channels = main_channel_count(*c.session);
                    // With the channel count unchanged, the block already in `scratch` plays on
                    // and the new session is heard from the next block. With a new count that
                    // block no longer fits and is dropped.
                    if (channels != state.scratch.size()) {
                        released.buffers = std::exchange(state.scratch, zero_buffers(channels));
                        state.block_len = 0;
                        state.read_pos = 0.0;
                    }
                    state.fold_gains = stereo_fold_gains(*c.session);
                    // The exchange keeps the old session alive inside the reply, so this thread
                    // does not drop what may be its last reference.
                    released.session = std::exchange(state.session, std::move(c.session));
                    state.send_reply(std::move(released));
                    session_changed = true;
                },
                [&](command::CollectStates& c) {
                    // A SetSession may have come earlier in this same drain, before render_output
                    // has synced; without this the states could belong to the previous session's
                    // plug-ins.
                    state.renderer->sync_session(*state.session);
                    if (c.sender) {
                        c.sender->states = state.renderer->save_plugin_states(c.sender->only ? &*c.sender->only : nullptr);
                        // Pairs with the acquire load in collect_states: the asker that sees
                        // `ready` also sees the finished list.
                        c.sender->ready.store(true, std::memory_order_release);
                        // When the asker gave up, its list still dies on the interface thread.
                        if (c.sender.use_count() == 1) {
                            reply::Released r;
                            r.states = std::move(c.sender);
                            state.send_reply(std::move(r));
                        }
                        c.sender.reset();
                    }
                },
                [&](command::InputTap& c) {
                    // The old tap goes back in a reply, even when the new one is null, which
                    // switches the input off.
                    if (state.input_tap) {
                        reply::Released r;
                        r.tap = std::move(state.input_tap);
                        state.send_reply(std::move(r));
                    }
                    state.input_tap = std::move(c.tap);
                },
                [&](command::Recording& c) { state.recording = c.on; },
                [&](command::Play& c) {
                    // Counted in waveform mode as well, because play() raises `plays_sent` in
                    // either mode. If the counts drifted apart, render_output would stop
                    // publishing `playing` for the session.
                    ++state.plays_taken;
                    if (state.waveform_mode) {
                        if (state.audition) state.audition->start(c.start, c.stop, c.loop);
                        return;
                    }
                    state.position = c.start;
                    state.stop_at = c.stop;
                    state.loop_range.reset();
                    // A loop needs at least 65 frames: 0 to 64 is ignored, 0 to 65 is kept. The
                    // saturating subtraction keeps extreme bounds from overflowing.
                    if (c.loop && sat_sub(c.loop->second, c.loop->first) >= 65) state.loop_range = c.loop;
                    state.playing = true;
                    // Discards the current block, so the first frame of this buffer is taken from
                    // the start position.
                    state.block_len = 0;
                    state.read_pos = 0.0;
                    state.renderer->reset_playback_state();
                    publish_anchor(state);
                },
                [&](command::Stop&) {
                    if (state.waveform_mode) {
                        if (state.audition) state.audition->playing = false;
                        return;
                    }
                    // The position is left alone, so it stays at the end of the last rendered
                    // block.
                    state.playing = false;
                    state.stop_at.reset();
                    state.loop_range.reset();
                    state.renderer->reset_playback_state();
                },
                [&](command::Locate& c) {
                    if (state.waveform_mode) {
                        if (state.audition) state.audition->locate(c.position);
                        return;
                    }
                    // Only a real jump during playback resets the renderer; a locate while
                    // stopped, or to the current position, does not.
                    if (state.playing && c.position != state.position) state.renderer->reset_playback_state();
                    state.position = c.position;
                    state.block_len = 0;
                    state.read_pos = 0.0;
                    if (state.playing) publish_anchor(state);
                },
                [&](command::Sync& c) { state.last_sync_id = c.id; },
                [&](command::Restarted& c) {
                    // end_lend reads the list, so it must run before the list is moved into the
                    // reply.
                    state.renderer->end_lend(c.instances);
                    reply::Released r;
                    r.restarted = std::move(c.instances);
                    state.send_reply(std::move(r));
                },
            },
            *cmd);
    }
    return session_changed;
}

// When the interface holds the lock this update is skipped, and a later callback tries again.
// Besides the main levels it empties the track meters, which mean nothing without a session block.
void publish_waveform_meters(AudioThreadState& state, float left, float right) {
    PlaybackShared& shared = *state.shared;
    std::unique_lock lock(shared.lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // Cleared by moving the entries out: they are freed on the interface thread.
    std::map<std::uint64_t, mix::TrackMeter> gone = std::move(shared.tracks);
    shared.tracks.clear();
    shared.main.peaks.clear();
    shared.main.gain_reduction_db = 0.0f;
    shared.main.left = left;
    shared.main.right = right;
    // Unlocked before the reply is sent, so the interface does not wait on the channel work.
    lock.unlock();
    if (!gone.empty()) {
        reply::Released r;
        r.meters = std::move(gone);
        state.send_reply(std::move(r));
    }
}

// Skipped when the lock is taken. Entries that exist are overwritten in place, which reuses their
// peak storage.
void publish_block_meters(AudioThreadState& state) {
    PlaybackShared& shared = *state.shared;
    std::unique_lock lock(shared.lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    copy_meter(shared.main, state.renderer->main_meter);
    for (const auto& [id, meter] : state.renderer->track_meters) {
        auto it = shared.tracks.find(id);
        if (it != shared.tracks.end())
            copy_meter(it->second, meter);
        else
            shared.tracks.emplace(id, meter);
    }
}

// Renders the next block into `scratch`; false when the stop position was
// reached (the block is then 512 frames of silence).
void render_block_now(AudioThreadState& state, std::uint64_t largest, bool monitoring) {
    // Block length, cut so that a block ends exactly at the loop end or the stop position. The
    // loop is tested first, so a stop position has no effect while a loop is set.
    std::uint64_t n = largest;
    if (state.loop_range) {
        // With a loop from 1000 to 1100 and `largest` 480, the first block is 100 frames and
        // leaves the position at 1100; the next call wraps to 1000 here.
        if (state.position >= state.loop_range->second) state.position = state.loop_range->first;
        const std::int64_t left = sat_sub(state.loop_range->second, state.position);
        n = static_cast<std::uint64_t>(std::clamp<std::int64_t>(left, 1, static_cast<std::int64_t>(largest)));
    } else if (state.stop_at) {
        const std::int64_t r = sat_sub(*state.stop_at, state.position);
        if (r <= 0) {
            state.playing = false;
            state.stop_at.reset();
            state.shared->playing.store(false);
            for (auto& b : state.scratch) std::fill(b.begin(), b.end(), 0.0f);
            // A full silent block, not an empty one: with length 0 the caller would come straight
            // back for another while monitoring is on.
            state.block_len = render_block;
            return;
        }
        n = std::min(static_cast<std::uint64_t>(r), largest);
    }
    mix::MixRenderer& renderer = *state.renderer;
    if (state.input_tap) {
        const std::size_t want = std::max<std::uint64_t>(state.input_tap->channels(), 1);
        // The buffers are replaced only when the tap's channel count changes, and the old ones are
        // sent back.
        if (renderer.input_buffers.size() != want) {
            reply::Released r;
            r.buffers = std::exchange(renderer.input_buffers, zero_buffers(want));
            state.send_reply(std::move(r));
        }
        state.input_tap->pull(renderer.input_buffers, n, static_cast<double>(state.session->sample_rate));
    }
    // While monitoring with the transport stopped, blocks are still processed, with `stopped` set
    // and the position standing still.
    renderer.stopped = !state.playing;
    renderer.recording = state.recording;
    renderer.process_block(*state.session, state.position, n, state.scratch);
    send_lent(state);
    send_retired(state);
    state.block_len = n;
    publish_block_meters(state);
    if (state.playing) {
        // The published position is the end of the block just rendered, so it runs ahead of the
        // frame being written by up to one block.
        state.position = sat_add(state.position, static_cast<std::int64_t>(n));
        state.shared->position.store(state.position);
    }
    (void)monitoring;
}

void write_frame(AudioThreadState& state, float* out, std::size_t samples, std::uint64_t device_channels,
                 bool sounding) {
    if (!sounding) {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    // Linear interpolation between two block frames. At read position 10.25 the result is frame 10
    // plus a quarter of the way to frame 11.
    const std::uint64_t idx = floor_u64(state.read_pos);
    const float frac = static_cast<float>(state.read_pos - static_cast<double>(idx));
    const std::size_t n = state.scratch.size();
    auto value = [&](std::size_t i) {
        const mix::Buffer& b = state.scratch[i];
        const float s = idx < b.size() ? b[idx] : 0.0f;
        // The frame after the block's last one is not rendered yet, so the last frame stands in
        // for its neighbour.
        const float t = (idx + 1 < state.block_len && idx + 1 < b.size()) ? b[idx + 1] : s;
        return s + (t - s) * frac;
    };
    const std::size_t d = std::max<std::uint64_t>(device_channels, 2);
    // A one-channel device gets the stereo fold's average, as the audition does.
    if (n > d || device_channels == 1) {
        float a = 0.0f;
        float b = 0.0f;
        const std::size_t m = std::min<std::size_t>(n, state.fold_gains.size());
        for (std::size_t i = 0; i < m; ++i) {
            const float v = value(i);
            a += v * state.fold_gains[i].first;
            b += v * state.fold_gains[i].second;
        }
        // Both sides are clamped before the mono average, so one overloaded side cannot push the
        // result past full scale.
        a = std::clamp(a, -1.0f, 1.0f);
        b = std::clamp(b, -1.0f, 1.0f);
        std::fill(out, out + samples, 0.0f);
        if (device_channels == 1) {
            out[0] = (a + b) * 0.5f;
            return;
        }
        out[0] = a;
        // A trailing partial frame may hold a single sample.
        if (samples > 1) out[1] = b;
        return;
    }
    // Enough device channels: they map one to one and the spare ones stay silent, so a stereo mix
    // on six outputs fills the first two.
    for (std::size_t j = 0; j < samples; ++j) out[j] = j < n ? std::clamp(value(j), -1.0f, 1.0f) : 0.0f;
}

void silence_meters(AudioThreadState& state) { publish_waveform_meters(state, 0.0f, 0.0f); }

}  // namespace

void render_output(AudioThreadState& state, std::span<float> samples, std::uint64_t device_channels) {
    // Taken before the count moves on, because publish_anchor needs this buffer's first frame.
    // 1024 samples on two channels then advance the count by 512.
    state.buffer_frame = state.device_frames;
    state.device_frames =
        sat_add(state.device_frames, static_cast<std::int64_t>(samples.size() / std::max<std::uint64_t>(device_channels, 1)));
    // Replies held since earlier callbacks go first, which makes room before the commands produce
    // new ones.
    if (!state.held.empty()) state.flush_held();
    const bool session_changed = drain_commands(state);
    // One sync after the drain covers several sessions arriving at once; what it retires is sent
    // off right after.
    if (session_changed) state.renderer->sync_session(*state.session);
    send_retired(state);

    PlaybackShared& shared = *state.shared;
    auto publish_audition_transport = [&] {
        shared.playing.store(state.audition->playing);
        shared.position.store(floor_i64(state.audition->position));
    };
    // play() has already set `playing` for the interface. Until its Play command is taken here,
    // storing this side's older value would make the transport flicker back to stopped.
    if (state.waveform_mode)
        shared.playing.store(state.audition ? state.audition->playing : false);
    else if (state.plays_taken >= shared.plays_sent.load())
        shared.playing.store(state.playing);
    if (state.audition) shared.position.store(floor_i64(state.audition->position));
    // Stored after the transport state, so a reader that sees its id also sees the stores made
    // above.
    shared.last_sync_id.store(state.last_sync_id);

    if (state.waveform_mode) {
        if (!state.audition) {
            std::fill(samples.begin(), samples.end(), 0.0f);
            shared.playing.store(false);
            publish_waveform_meters(state, 0.0f, 0.0f);
            return;
        }
        const auto [left, right] = state.audition->render(samples, state.device_rate, device_channels);
        // Published again because rendering moves the position and may end the audition.
        publish_audition_transport();
        publish_waveform_meters(state, left, right);
        return;
    }

    const bool monitoring = monitoring_wanted(state);
    if (!state.playing && !monitoring) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        silence_meters(state);
        // No block runs: the plug-ins get the session's values and what they
        // asked for (an editor's edit flushed back, a restart lent out).
        state.renderer->service_plugins(*state.session, state.position);
        send_lent(state);
        return;
    }

    const std::uint64_t frame_size = std::max<std::uint64_t>(device_channels, 1);
    const std::uint64_t frames = samples.size() / frame_size;
    const double v = session_step(state);
    // Session frames this buffer needs, capped at one render block: 256 device frames of a 44100
    // Hz session at 48000 Hz need 235.2, so 236.
    std::uint64_t largest = std::min<std::uint64_t>(ceil_u64(static_cast<double>(frames) * v), render_block);
    if (largest == 0) largest = 1;

    for (std::size_t at = 0; at < samples.size(); at += frame_size) {
        const std::size_t count = std::min<std::size_t>(frame_size, samples.size() - at);
        // Keeps the fraction across blocks: 128.25 in a block of 128 goes on at 0.25. It loops
        // because a block cut short at a loop end may be smaller than one step. After Play both
        // values are 0, so a block is rendered at once.
        while (state.read_pos >= static_cast<double>(state.block_len)) {
            state.read_pos -= static_cast<double>(state.block_len);
            if (!state.playing && !monitoring) break;
            render_block_now(state, largest, monitoring);
        }
        // Tested per frame, since reaching the stop position clears `playing` in the middle of a
        // buffer.
        write_frame(state, samples.data() + at, count, device_channels, state.playing || monitoring);
        state.read_pos += v;
    }
}

void output_callback(AudioThreadState& state, float* samples, std::size_t count) {
    base::set_realtime_thread_flag(true);
    // Noted before rendering, while `device_frames` is still the first frame of this buffer.
    if (state.clock) state.clock->note(state.device_frames, steady_now_ns());
    render_output(state, std::span<float>(samples, count), state.device_channels);
}

void output_error_callback(std::string_view text) {
    base::set_realtime_thread_flag(true);
    base::log_warn(log_target, "audio stream error: {}", text);
}

}  // namespace wavelark::playback
