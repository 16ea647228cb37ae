/*
 * Opens the output stream, or starts a silent clock thread when there is none to use, and steers
 * the audio side through a command channel. Displaced objects, retired plug-ins and plug-ins to
 * restart come back over a reply channel. Hosted plug-ins are instantiated here and recorded by
 * track and slot, with their editor links and value texts; publishing a session brings these
 * records in line with it and sends the new instances along. Replies are drained before the
 * records are compared or read for edits, since a link must go before its instance. `editors_lock`
 * guards the records, while transport state and meters pass through the shared record.
 */
#include "wavelark/playback/handle.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "wavelark/base/base64.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/mix/routing.hpp"

#include "thread_name.hpp"

namespace wavelark::playback {

namespace {

constexpr const char* silent_device_name = "No audio device (silent)";
constexpr const char* unavailable_text = "Audio output is unavailable";
// Two interleaved channels, so one step of the silent clock renders at most 2048 frames.
constexpr std::uint64_t clock_buffer_samples = 4096;
constexpr std::uint64_t clock_max_frames = clock_buffer_samples / 2;

// Real time for the silent clock; silent_clock_loop itself knows only the ClockSource interface.
class SteadyClock final : public ClockSource {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// An ambisonic format of order k has (k + 1) squared channels, held to 16: order 1 gives 4, order
// 3 gives 16, and order 4 would give 25 but is cut to 16.
std::uint64_t format_channels(model::ChannelFormat f) {
    if (f.kind == model::ChannelFormat::Kind::Ambisonics) {
        const std::uint64_t k = f.order;
        if (k == 0) return 1;
        return std::min<std::uint64_t>((k + 1) * (k + 1), 16);
    }
    return f.channel_count();
}

}  // namespace

// Lives behind a pointer, so a handle can be moved although the mutex and the atomic counter in
// here cannot.
struct PlaybackHandle::Core {
    Sender<PlaybackCommand> commands;
    // Null while the silent clock runs.
    std::unique_ptr<DeviceStream> stream;
    std::string device_name;
    std::shared_ptr<PlaybackShared> shared;
    // The last sync id given out; the first request gets 1.
    std::atomic<std::uint64_t> sync_counter{0};
    // Held by every caller of drain_replies, remove_link and remove_all_links, as they change
    // `editors` without locking it themselves.
    std::mutex editors_lock;
    EditorState editors;
    // A new document was announced and not yet published: the audio side
    // still holds the last one's plug-ins, whose states are not this one's.
    bool document_pending = false;  // under editors_lock
    // The asking for the plug-ins' states that the audio side left
    // unanswered: it is not waited for again until it answers that one.
    std::shared_ptr<StatesSlot> unanswered_states;
    std::uint32_t sample_rate = 0;
    // Device channels; 0 with the silent clock.
    std::uint16_t channels = 0;
    bool silent = false;
    // Why the silent clock runs: what kept the device from opening.
    std::string silent_reason;
    // Must be joined before Core is destroyed, because destroying a joinable std::thread ends the
    // program.
    std::thread clock;
    // Shared with the audio state, which notes its frame count here at the start of each buffer.
    std::shared_ptr<StreamClock> output_clock;

    // With the audio side gone, plug-ins it had lent for a restart died with
    // it: their replies are dropped, never followed.
    void drain_replies(bool audio_side_alive = true);
    // Forgets one place completely, its hosted record included, and closes its editor. An unknown
    // key is harmless.
    void remove_link(const EditorKey& key);
    // Every record and link: the next sync makes every hosted plug-in anew.
    void remove_all_links();
    bool send(PlaybackCommand& command) { return commands.send(command); }
};

// Lists the hosted plug-ins a session asks for, with place, channel count, parameters and saved
// state. publish_session compares the list with its records to decide what to make and what to
// drop.
std::vector<HostedInsert> hosted_inserts(const model::Session& session) {
    std::vector<HostedInsert> out;
    const std::uint64_t main_channels = main_channel_count(session);
    for (const auto& held : session.tracks) {
        const model::Track& track = mix::part(held);
        // The master runs at the main output's channel count and a mono instrument track at 2;
        // other tracks follow their own format.
        std::uint64_t c = 0;
        if (track.kind == model::TrackKind::Master)
            c = main_channels;
        else if (track.kind == model::TrackKind::Instrument && track.format.kind == model::ChannelFormat::Kind::Mono)
            c = 2;
        else
            c = format_channels(track.format);
        auto add = [&](const model::Insert& insert, std::uint64_t slot, std::uint64_t channels) {
            HostedInsert h;
            h.plugin_id = insert.plugin;
            if (insert.state) {
                auto bytes = base::base64_decode(*insert.state);
                // State that does not decode is left out, and the plug-in is then made without
                // one.
                if (bytes) h.state = std::move(*bytes);
            }
            h.params = insert.params;
            h.track_id = track.id;
            h.slot = slot;
            h.channels = channels;
            out.push_back(std::move(h));
        };
        // The slot is the index in the insert list. Empty and built-in inserts are skipped but
        // still count, so a hosted plug-in in third place has slot 2 whatever stands before it.
        for (std::size_t i = 0; i < track.mixer.inserts.size(); ++i) {
            const auto& insert = track.mixer.inserts[i];
            if (insert && mix::is_hosted_plugin_id(insert->plugin)) add(*insert, i, c);
        }
        // The instrument has a slot value of its own and gets at least two channels.
        if (track.instrument && mix::is_hosted_plugin_id(track.instrument->plugin))
            add(*track.instrument, instrument_slot, std::max<std::uint64_t>(c, 2));
    }
    return out;
}

// Turns elapsed time into frames to render: 10 ms at 48000 Hz gives 480. The result is capped, so
// after a 100 ms stall 2048 frames are rendered instead of 4800 and the rest is not made up.
std::uint64_t silent_clock_frames(std::chrono::steady_clock::duration elapsed, double rate) {
    // Written as a negation so that a NaN rate is refused as well.
    if (elapsed.count() <= 0 || !(rate > 0.0)) return 0;
    // Beyond ten seconds the cap decides anyway; below it the product fits.
    const auto ns = std::min<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
                                           10'000'000'000LL);
    std::uint64_t frames = 0;
    // Whole rates use integer arithmetic and avoid rounding errors. The largest product is 10^10
    // ns times 10^7, or 10^17, which fits in 64 bits.
    if (rate == std::floor(rate) && rate <= 1e7)
        frames = static_cast<std::uint64_t>(ns) * static_cast<std::uint64_t>(rate) / 1'000'000'000ULL;
    else
        frames = base::trunc_to_unsigned<std::uint64_t>(static_cast<double>(ns) / 1e9 * rate);
    return std::min(frames, clock_max_frames);
}

// Stands in for the device callback: it wakes about every 10 ms and renders into a buffer nobody
// hears, so commands are drained, positions advance and meters move as with a real device.
void silent_clock_loop(AudioThreadState& state, ClockSource& clock) {
    std::vector<float> buffer(clock_buffer_samples, 0.0f);
    auto noted = clock.now();
    for (;;) {
        clock.sleep(std::chrono::milliseconds(10));
        const auto now = clock.now();
        // A clock that did not advance counts as no time; the pass still runs with zero frames and
        // takes the waiting commands.
        const auto elapsed = now > noted ? now - noted : std::chrono::steady_clock::duration::zero();
        const std::uint64_t frames = silent_clock_frames(elapsed, state.device_rate);
        // Same order as in output_callback: the frame count is noted before render_output advances
        // it.
        if (state.clock) state.clock->note(state.device_frames, steady_now_ns());
        render_output(state, std::span<float>(buffer.data(), 2 * frames), 2);
        // The handle gone: nothing else holds the record, or (should the
        // interface keep a copy of it) the handle's sender is gone.
        if (state.shared.use_count() <= 1 || state.commands.sender_gone()) break;
        noted = now;
    }
}

// Works through what the audio side sent back; the caller holds `editors_lock`. Replies without a
// branch here are simply destroyed at the end of their turn, which is how old sessions, buffers
// and renderers get freed on this side.
void PlaybackHandle::Core::drain_replies(bool audio_side_alive) {
    while (auto reply = editors.replies.try_receive()) {
        if (auto* lent = std::get_if<reply::LentForRestart>(&*reply)) {
            if (!audio_side_alive) continue;
            // Here, on the thread that prepares plug-ins; the audio thread
            // leaves them alone until they are back.
            for (dsp::PluginInstance* instance : lent->instances) instance->restart();
            PlaybackCommand back = command::Restarted{std::move(lent->instances)};
            if (!send(back))
                base::log_warn(log_target, "a restarted plug-in could not be handed back; its slot stays silent");
            continue;
        }
        if (auto* retired = std::get_if<reply::RetiredInstances>(&*reply)) {
            // A link must never outlive the instance it was made from.
            std::vector<EditorKey> doomed;
            // Matches by instance, not by place, because a place may already have a newer instance
            // whose link must stay. Keys are gathered first, since remove_link erases from the map
            // being walked.
            for (const auto& [key, source] : editors.link_sources)
                for (const auto& instance : retired->instances)
                    if (source == instance.get()) doomed.push_back(key);
            // Done while `reply` still owns the instances, so the links close before their
            // plug-ins are destroyed.
            for (const auto& key : doomed) remove_link(key);
        }
    }
}

void PlaybackHandle::Core::remove_link(const EditorKey& key) {
    // Without its hosted record the place looks new to publish_session, which then makes the
    // plug-in again.
    editors.hosted.erase(key);
    editors.link_sources.erase(key);
    editors.value_texts.erase(key);
    auto it = editors.links.find(key);
    if (it == editors.links.end()) return;
    // Taken out of the map before it is closed, so no closed link stays behind under this key.
    std::unique_ptr<dsp::PluginEditorLink> link = std::move(it->second);
    editors.links.erase(it);
    if (link) link->close();
}

// Copies the keys before removing anything. A key that is in both maps is handled twice, and the
// second time does nothing.
void PlaybackHandle::Core::remove_all_links() {
    std::vector<EditorKey> keys;
    for (const auto& [key, record] : editors.hosted) keys.push_back(key);
    for (const auto& [key, link] : editors.links) keys.push_back(key);
    for (const auto& key : keys) remove_link(key);
}

PlaybackHandle::PlaybackHandle(std::unique_ptr<Core> core) : core_(std::move(core)) {}
PlaybackHandle::PlaybackHandle(PlaybackHandle&&) noexcept = default;

// The old core moves into a local handle, so the full destructor runs on it. Assigning the pointer
// alone would destroy Core without closing its editors or joining its clock thread.
PlaybackHandle& PlaybackHandle::operator=(PlaybackHandle&& other) noexcept {
    if (this != &other) {
        PlaybackHandle old(std::move(*this));
        core_ = std::move(other.core_);
    }
    return *this;
}

PlaybackHandle::~PlaybackHandle() {
    // A moved-from handle has no core and nothing to shut down.
    if (!core_) return;
    {
        // Editor windows close before their plug-ins go.
        std::lock_guard lock(core_->editors_lock);
        core_->remove_all_links();
    }
    // The stream goes first. Then dropping the shared record and the sender gives the silent clock
    // its signal to leave its loop; joining before that would wait for ever.
    core_->stream.reset();
    core_->shared.reset();
    core_->commands = Sender<PlaybackCommand>();
    if (core_->clock.joinable()) core_->clock.join();
    // What the audio side sent back before it went is destroyed here, in
    // order; what it still held went with it.
    std::lock_guard lock(core_->editors_lock);
    // Runs after the audio side has gone, so lent plug-ins in the queue are skipped and links of
    // retired ones are removed before those die.
    core_->drain_replies(false);
}

PlaybackHandle PlaybackHandle::start(std::shared_ptr<const model::Session> session, bool waveform_mode) {
    return start(system_audio_host(), std::move(session), waveform_mode);
}

namespace {

// Both ends of both channels together, so run_silent can take over the first set or be given a new
// one.
struct Channels {
    Sender<PlaybackCommand> commands_tx;
    Receiver<PlaybackCommand> commands_rx;
    Sender<PlaybackReply> replies_tx;
    Receiver<PlaybackReply> replies_rx;
};

Channels make_channels() {
    auto [ctx, crx] = make_channel<PlaybackCommand>(command_capacity);
    auto [rtx, rrx] = make_channel<PlaybackReply>(reply_capacity);
    return {std::move(ctx), std::move(crx), std::move(rtx), std::move(rrx)};
}

}  // namespace

PlaybackHandle PlaybackHandle::start(AudioHost& host, std::shared_ptr<const model::Session> session,
                                     bool waveform_mode) {
    // A missing session is replaced here, so the rest can read its rate and main format freely.
    if (!session) session = std::make_shared<const model::Session>(model::new_session("Untitled", 48000));
    auto core = std::make_unique<Core>();
    Channels ch = make_channels();
    core->shared = std::make_shared<PlaybackShared>();
    // The audio thread copies the main output's peaks in here: no allocation there.
    core->shared->main.peaks.reserve(mix::main_meter_channels);
    const std::uint64_t wanted = main_channel_count(*session);
    const std::uint32_t rate = session->sample_rate;

    // Fills in the core for the silent clock and starts its thread. The channels are a parameter
    // because only some failures leave the first set unused.
    auto run_silent = [&](std::shared_ptr<const model::Session> snapshot, Channels channels, std::string_view reason) {
        core->silent_reason = std::string(reason);
        core->commands = std::move(channels.commands_tx);
        core->editors.replies = std::move(channels.replies_rx);
        core->stream.reset();
        core->device_name = silent_device_name;
        core->sample_rate = snapshot->sample_rate;
        core->channels = 0;
        core->silent = true;
        // Device rate equals session rate, so at normal speed one clock frame is one session
        // frame.
        const double device_rate = static_cast<double>(snapshot->sample_rate);
        auto state = std::make_unique<AudioThreadState>(std::move(channels.commands_rx), core->shared,
                                                        std::move(snapshot), device_rate,
                                                        std::move(channels.replies_tx), waveform_mode);
        core->output_clock = std::make_shared<StreamClock>(device_rate);
        state->clock = core->output_clock;
        try {
            // The thread alone owns the audio state. When the loop ends the state goes with it,
            // and its last replies wait for the destructor's drain.
            core->clock = std::thread([state = std::move(state)]() mutable {
                detail::name_this_thread("wavelark-clock");
                SteadyClock clock;
                silent_clock_loop(*state, clock);
            });
        } catch (const std::system_error& e) {
            // The state died with the lambda: its receiver is closed, so sends fail.
            base::log_warn(log_target, "clock thread failed: {}", e.what());
        }
        return PlaybackHandle(std::move(core));
    };
    // For failures before the audio state is built: `ch` is still whole and the caller's session
    // goes straight to the clock.
    auto no_output = [&](std::string_view reason) {
        base::log_warn(log_target, "no audio output: {}; using a silent clock", reason);
        return run_silent(session, std::move(ch), reason);
    };
    // For a stream that could not be built. The audio state had already taken its ends of `ch`, so
    // new channels are needed.
    auto cannot_open = [&](std::string_view reason) {
        base::log_warn(log_target, "cannot open audio stream: {}; using a silent clock", reason);
        // Rates from 8000 to 768000 are kept and others become 48000, as this rate drives the
        // clock. The clock then runs an empty session until a SetSession arrives.
        const std::uint32_t clock_rate = rate >= 8000 && rate <= 768000 ? rate : 48000;
        auto empty = std::make_shared<const model::Session>(model::new_session("Untitled", clock_rate));
        return run_silent(std::move(empty), make_channels(), reason);
    };

    std::unique_ptr<Device> device = host.default_output_device();
    if (!device) return no_output("no default output device");
    auto name = device->name();
    const std::string device_name = name ? *name : std::string("Audio device");

    // First choice: a float configuration at exactly the session's rate, so that no rate
    // conversion is needed at normal speed.
    std::optional<StreamConfig> chosen;
    if (device->is_output()) {
        if (auto ranges = device->supported_output_configs()) {
            std::optional<ConfigRange> best;
            for (const ConfigRange& r : *ranges) {
                if (r.format != SampleFormat::F32 || r.min_rate > rate || r.max_rate < rate) continue;
                // From stereo up to the main output's channel count, and the widest wins. With six
                // main channels and ranges of 2, 4 and 8, the choice is 4; on a tie the first
                // range stays.
                if (r.channels < 2 || r.channels > wanted) continue;
                if (!best || r.channels > best->channels) best = r;
            }
            if (best) chosen = StreamConfig{best->channels, rate, SampleFormat::F32};
        }
    }
    // Otherwise the device's default is used, if it is float. Its rate may differ from the
    // session's, which session_step makes up for.
    if (!chosen) {
        auto config = device->default_output_config();
        if (!config) return no_output(config.error().message());
        if (!device->is_output()) return no_output("the device is not an output device");
        if (config->format != SampleFormat::F32)
            return no_output(fmt::format("unsupported device sample format {}", sample_format_name(config->format)));
        chosen = *config;
    }

    // The state takes the receiving end of the commands and the sending end of the replies; the
    // other two ends stay in `ch` until the stream runs.
    auto state = std::make_shared<AudioThreadState>(std::move(ch.commands_rx), core->shared, session,
                                                    static_cast<double>(chosen->sample_rate),
                                                    std::move(ch.replies_tx), waveform_mode);
    state->device_channels = chosen->channels;
    auto output_clock = std::make_shared<StreamClock>(static_cast<double>(chosen->sample_rate));
    state->clock = output_clock;
    auto stream = device->build_output_stream(
        *chosen, [state](float* samples, std::size_t count) { output_callback(*state, samples, count); },
        &output_error_callback);
    // Leaves ownership of the audio state to the stream's callback, so the state ends with the
    // stream, or right here when building failed.
    state.reset();
    if (!stream) return cannot_open(stream.error().message());
    if (auto started = (*stream)->start(); !started) {
        // A stream that does not run would leave every command undrained.
        base::log_warn(log_target, "audio stream failed to start: {}", started.error().message());
        // The stream and its audio state are gone before the silent clock takes over, so two audio
        // sides do not run at once.
        stream->reset();
        const std::uint32_t clock_rate = rate >= 8000 && rate <= 768000 ? rate : 48000;
        auto empty = std::make_shared<const model::Session>(model::new_session("Untitled", clock_rate));
        return run_silent(std::move(empty), make_channels(), started.error().message());
    }
    base::log_info(log_target, "audio device: {} @ {} Hz, {} ch", device_name, chosen->sample_rate,
                   chosen->channels);
    output_clock->set_latency((*stream)->latency_frames());
    core->output_clock = std::move(output_clock);
    core->commands = std::move(ch.commands_tx);
    core->editors.replies = std::move(ch.replies_rx);
    core->stream = std::move(*stream);
    core->device_name = device_name;
    core->sample_rate = chosen->sample_rate;
    core->channels = chosen->channels;
    core->silent = false;
    return PlaybackHandle(std::move(core));
}

// False means the command was not accepted; it then ends with this call, on the caller's thread.
bool PlaybackHandle::send(PlaybackCommand command) { return core_->send(command); }

// Position and `playing` are set before the command is sent, so the interface shows playback at
// once. `plays_sent` is raised first as well: until the audio side has taken as many Plays, it
// does not overwrite `playing` in session mode.
void PlaybackHandle::play(std::int64_t start, std::optional<std::int64_t> stop, std::optional<LoopRange> loop) {
    core_->shared->position.store(start);
    core_->shared->playing.store(true);
    core_->shared->plays_sent.fetch_add(1);
    if (!send(command::Play{start, stop, loop})) {
        // Never on its way: nothing plays.
        core_->shared->plays_sent.fetch_sub(1);
        core_->shared->playing.store(false);
    }
}

void PlaybackHandle::set_recording(bool recording) { send(command::Recording{recording}); }

// The request has been reached once the shared `last_sync_id` shows this id or a later one. An
// error means the command was not accepted, so waiting for the id would be in vain.
base::Result<std::uint64_t> PlaybackHandle::request_sync() {
    const std::uint64_t id = core_->sync_counter.fetch_add(1) + 1;
    if (!send(command::Sync{id})) return base::fail(std::string(unavailable_text));
    return id;
}

base::Result<void> PlaybackHandle::play_waveform(std::shared_ptr<const audio_io::AudioBuffer> buffer) {
    // The buffer is checked first; a refused one leaves the shared transport state untouched.
    auto audition = WaveformAudition::create(std::move(buffer));
    if (!audition) return std::unexpected(audition.error());
    core_->shared->playing.store(false);
    core_->shared->position.store(0);
    if (!send(command::SetAudition{std::move(*audition)})) return base::fail(std::string(unavailable_text));
    return {};
}

// Copies everything under the lock. Meanwhile the audio thread skips its meter updates rather than
// waiting, so a long hold costs updates, not sound.
MeterSnapshot PlaybackHandle::meters() {
    std::lock_guard lock(core_->shared->lock);
    return MeterSnapshot{core_->shared->main, core_->shared->tracks};
}

// Like meters(), but reuses the storage in `record`, for callers that poll. Track entries in
// `record` that have no shared counterpart are left as they are.
float PlaybackHandle::read_meters(MeterSnapshot& record) {
    PlaybackShared& shared = *core_->shared;
    std::lock_guard lock(shared.lock);
    copy_meter(record.main, shared.main);
    for (const auto& [id, meter] : shared.tracks) copy_meter(record.tracks[id], meter);
    return shared.main.gain_reduction_db;
}

std::optional<std::vector<mix::SavedPluginState>> PlaybackHandle::try_collect_plugin_states() {
    return collect_states(nullptr);
}

std::optional<std::vector<mix::SavedPluginState>> PlaybackHandle::try_collect_plugin_states(
    std::span<const EditorKey> only) {
    // Copied because the list travels to the audio side and may outlive the caller's span when the
    // wait times out.
    std::vector<EditorKey> places(only.begin(), only.end());
    std::ranges::sort(places);
    return collect_states(&places);
}

// Asks the audio side for plug-in states and waits up to two seconds. No value means refused or
// unanswered; an empty list is also the answer while a new document is pending. The editors lock
// is released before the wait, so other editor calls are not held up.
std::optional<std::vector<mix::SavedPluginState>> PlaybackHandle::collect_states(std::vector<EditorKey>* only) {
    {
        std::lock_guard lock(core_->editors_lock);
        core_->drain_replies();
        if (core_->document_pending) return std::vector<mix::SavedPluginState>{};
    }
    // Every undoable command asks: a stuck audio side costs the bound once,
    // not at every edit.
    if (core_->unanswered_states && !core_->unanswered_states->ready.load(std::memory_order_acquire))
        return std::nullopt;
    // Reached when nothing is outstanding or the late answer has arrived; that answer is out of
    // date and is dropped.
    core_->unanswered_states.reset();
    // Shared by both sides, so either may give up or finish first without leaving the other a
    // dangling slot.
    auto slot = std::make_shared<StatesSlot>();
    if (only) slot->only = std::move(*only);
    if (!send(command::CollectStates{slot})) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every millisecond. The acquire load makes the finished list visible along with the
    // flag.
    while (!slot->ready.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            core_->unanswered_states = std::move(slot);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::move(slot->states);
}

// Callers of this one cannot tell a silent audio side from a session without plug-ins;
// try_collect_plugin_states keeps them apart.
std::vector<mix::SavedPluginState> PlaybackHandle::collect_plugin_states() {
    return try_collect_plugin_states().value_or(std::vector<mix::SavedPluginState>{});
}

// Brings the hosted plug-ins in line with the session, then sends both in one command. Plug-ins
// are made here, on the calling thread; the audio thread just adopts them, together with the
// session that needs them.
void PlaybackHandle::publish_session(std::shared_ptr<const model::Session> session) {
    if (!session) return;
    std::vector<mix::PendingInstance> prepared;
    {
        std::lock_guard lock(core_->editors_lock);
        EditorState& ed = core_->editors;
        // Comes first so that links of instances already retired are gone before the records are
        // compared.
        core_->drain_replies();
        const float rate = static_cast<float>(session->sample_rate);
        // Instances are made for one rate, so a new rate drops all records and everything is made
        // again. The audio side uses the same half-hertz test to replace its renderer, and the two
        // must agree.
        if (std::fabs(rate - ed.last_rate) > 0.5f) {
            core_->remove_all_links();
            ed.last_rate = rate;
        }
        const std::vector<HostedInsert> wanted = hosted_inserts(*session);
        std::vector<EditorKey> gone;
        for (const auto& [key, record] : ed.hosted) {
            const bool kept = std::any_of(wanted.begin(), wanted.end(), [&](const HostedInsert& h) {
                return h.track_id == key.first && h.slot == key.second;
            });
            if (!kept) gone.push_back(key);
        }
        for (const auto& key : gone) core_->remove_link(key);
        for (const HostedInsert& entry : wanted) {
            const EditorKey key{entry.track_id, entry.slot};
            auto it = ed.hosted.find(key);
            // Same plug-in and channel count: the running instance stays. Changed parameters or
            // saved state alone do not cause a new one.
            if (it != ed.hosted.end() && it->second.plugin_id == entry.plugin_id &&
                it->second.channels == entry.channels)
                continue;
            core_->remove_link(key);
            std::optional<std::span<const std::uint8_t>> state;
            if (entry.state) state = std::span<const std::uint8_t>(*entry.state);
            mix::InstancePtr instance = mix::instantiate_plugin(entry.plugin_id, state, rate, render_block,
                                                                entry.channels, &entry.params);
            // Recorded even when no instance could be made, so a plug-in that fails to load is not
            // tried again at each publish.
            ed.hosted[key] = HostedRecord{entry.plugin_id, entry.channels, nullptr};
            // Taken off the list whether or not the instance exists, so a failed one does not
            // reopen its editor later.
            const bool reopen = ed.reopen.erase(key) > 0;
            if (!instance) continue;
            ed.hosted[key].state_watch = instance->state_watch();
            if (auto link = instance->editor_link()) {
                if (reopen)
                    if (auto opened = link->open(); !opened)
                        base::log_warn(log_target, "{}: its editor did not open again: {}", entry.plugin_id,
                                       opened.error().message());
                ed.links[key] = std::move(link);
                // A plain pointer kept for comparison: drain_replies uses it to find the link when
                // this instance is retired. It must be read before the instance is moved into
                // `prepared`.
                ed.link_sources[key] = instance.get();
            }
            // Texts can exist without an editor, so the source is recorded here as well.
            if (auto texts = instance->value_texts()) {
                ed.value_texts[key] = std::move(texts);
                ed.link_sources[key] = instance.get();
            }
            prepared.push_back(mix::PendingInstance{entry.plugin_id, std::move(instance), entry.track_id,
                                                    entry.slot, entry.channels});
        }
        ed.reopen.clear();  // places the session no longer has
    }
    // A refused command takes its instances with it, here on this thread.
    send(command::SetSession{std::move(prepared), std::move(session)});
    // Collections from now on come after this snapshot on the audio side.
    std::lock_guard lock(core_->editors_lock);
    // Cleared after the send, so a collection that passes the check queues its command behind this
    // session.
    core_->document_pending = false;
}

bool PlaybackHandle::has_plugin_editor(std::uint64_t track_id, std::uint64_t slot) {
    std::lock_guard lock(core_->editors_lock);
    return core_->editors.links.contains({track_id, slot});
}

bool PlaybackHandle::is_plugin_editor_open(std::uint64_t track_id, std::uint64_t slot) {
    std::lock_guard lock(core_->editors_lock);
    auto it = core_->editors.links.find({track_id, slot});
    return it != core_->editors.links.end() && it->second && it->second->is_open();
}

// An error here means there is no link for the place; a link that fails to open returns its own
// error.
base::Result<void> PlaybackHandle::open_plugin_editor(std::uint64_t track_id, std::uint64_t slot) {
    std::lock_guard lock(core_->editors_lock);
    auto it = core_->editors.links.find({track_id, slot});
    if (it == core_->editors.links.end() || !it->second)
        return base::fail(std::string("this plugin has no editor (or it is not loaded)"));
    return it->second->open();
}

void PlaybackHandle::close_plugin_editor(std::uint64_t track_id, std::uint64_t slot) {
    std::lock_guard lock(core_->editors_lock);
    auto it = core_->editors.links.find({track_id, slot});
    if (it != core_->editors.links.end() && it->second) it->second->close();
}

bool PlaybackHandle::any_plugin_editor_open() {
    std::lock_guard lock(core_->editors_lock);
    for (const auto& [key, link] : core_->editors.links)
        if (link && link->is_open()) return true;
    return false;
}

void PlaybackHandle::close_all_plugin_editors() {
    std::lock_guard lock(core_->editors_lock);
    for (const auto& [key, link] : core_->editors.links)
        if (link) link->close();
}

// Does nothing when the place has no editor link.
void PlaybackHandle::set_editor_param(std::uint64_t track_id, std::uint64_t slot, std::string_view name,
                                      float value) {
    std::lock_guard lock(core_->editors_lock);
    auto it = core_->editors.links.find({track_id, slot});
    if (it != core_->editors.links.end() && it->second) it->second->set_param(name, value);
}

// Reduces the changes to one value per parameter: the last value wins but keeps the place of the
// first. Gain 0.2, pan 0.5, gain 0.7 gives gain 0.7, pan 0.5. Changes of other kinds are dropped
// and do not show up in a later take_editor_changes.
std::vector<EditorParamEdit> PlaybackHandle::take_editor_param_edits() {
    std::vector<EditorParamEdit> out;
    for (EditorParamEdit& e : take_editor_changes()) {
        if (e.kind != dsp::ParamChange::Kind::Value) continue;
        const auto same = std::find_if(out.begin(), out.end(), [&](const EditorParamEdit& o) {
            return o.track_id == e.track_id && o.slot == e.slot && o.name == e.name;
        });
        if (same != out.end()) same->value = e.value;
        else out.push_back(std::move(e));
    }
    return out;
}

// Returns changes of all kinds, in the order each link gives them, tagged with their track and
// slot. Replies are drained first, so links of retired instances are no longer asked.
std::vector<EditorParamEdit> PlaybackHandle::take_editor_changes() {
    std::lock_guard lock(core_->editors_lock);
    core_->drain_replies();
    std::vector<EditorParamEdit> out;
    for (const auto& [key, link] : core_->editors.links) {
        if (!link) continue;
        for (dsp::ParamChange& c : link->take_param_changes())
            out.push_back(EditorParamEdit{std::move(c.param_id), key.first, key.second, c.value, c.kind});
    }
    return out;
}

bool PlaybackHandle::take_plugin_state_changes() {
    std::lock_guard lock(core_->editors_lock);
    bool any = false;
    // Goes on after the first hit, so every watch is asked in one call and not left to report at
    // the next.
    for (const auto& [key, record] : core_->editors.hosted)
        if (record.state_watch && record.state_watch->take_changed()) any = true;
    return any;
}

// No value when the place has no text source, as when its plug-in could not be made.
std::optional<std::string> PlaybackHandle::plugin_value_text(std::uint64_t track_id, std::uint64_t slot,
                                                             std::string_view param, float value) {
    std::lock_guard lock(core_->editors_lock);
    auto it = core_->editors.value_texts.find({track_id, slot});
    if (it == core_->editors.value_texts.end() || !it->second) return std::nullopt;
    return it->second->text(param, value);
}

// Drops the hosted record too, so the next publish_session that still wants this place makes a new
// instance.
void PlaybackHandle::remove_editor_link(std::uint64_t track_id, std::uint64_t slot) {
    std::lock_guard lock(core_->editors_lock);
    core_->remove_link({track_id, slot});
}

// Only drops the records; the new instances come with the next publish_session. Places without a
// record are skipped.
void PlaybackHandle::remake_hosted_plugins(std::span<const EditorKey> places) {
    std::lock_guard lock(core_->editors_lock);
    EditorState& ed = core_->editors;
    for (const EditorKey& key : places) {
        if (!ed.hosted.contains(key)) continue;
        const auto link = ed.links.find(key);
        // Must be asked before remove_link, which closes the editor; publish_session then opens it
        // again on the new instance.
        if (link != ed.links.end() && link->second && link->second->is_open()) ed.reopen.insert(key);
        core_->remove_link(key);
    }
}

void PlaybackHandle::forget_hosted_plugins() {
    std::lock_guard lock(core_->editors_lock);
    core_->remove_all_links();
    // Until publish_session has sent the new document, state collections return an empty list
    // instead of the old document's states.
    core_->document_pending = true;
}

const std::string& PlaybackHandle::device_name() const { return core_->device_name; }
const std::shared_ptr<PlaybackShared>& PlaybackHandle::shared() const { return core_->shared; }
std::uint32_t PlaybackHandle::sample_rate() const { return core_->sample_rate; }
std::uint16_t PlaybackHandle::channels() const { return core_->channels; }
bool PlaybackHandle::silent() const { return core_->silent; }
const std::string& PlaybackHandle::silent_reason() const { return core_->silent_reason; }

// With the silent clock there is no stream to ask; `silent_reason` tells why instead.
std::optional<std::string> PlaybackHandle::failure() const {
    return core_->stream ? core_->stream->failure() : std::nullopt;
}

// Pairs the device clock with the last play anchor, from which a position at a given time can be
// worked out. There is no value until both have something to read.
std::optional<OutputTimeline> PlaybackHandle::output_timeline() const {
    if (!core_->output_clock) return std::nullopt;
    auto clock = core_->output_clock->reading();
    auto anchor = core_->shared->anchor.read();
    if (!clock || !anchor) return std::nullopt;
    return OutputTimeline{*clock, *anchor};
}

}  // namespace wavelark::playback
