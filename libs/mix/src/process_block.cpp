#include <algorithm>
#include <cfenv>
#include <cmath>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "wavelark/base/fork_join.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/routines.hpp"
#include "wavelark/base/realtime_thread.hpp"
#include "wavelark/mix/click.hpp"
#include "wavelark/mix/output_stage.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "wavelark/mix/track_render.hpp"
#include "render_utilities.hpp"

namespace wavelark::mix {

namespace {

using model::TrackKind;

namespace fork_join = base::fork_join;

using detail::is_bus_like;
using detail::volume_span;
using detail::zero_prefix;

// The one arena of the process, made on first use (a thread-safe static:
// the audio thread and an offline render may both be first).
struct Pool {
    std::unique_ptr<tbb::task_arena> arena;
    Pool() { make(0); }
    void make(std::size_t threads) {
        arena.reset();
        arena = threads == 0 ? std::make_unique<tbb::task_arena>()
                             : std::make_unique<tbb::task_arena>(static_cast<int>(threads));
        arena->initialize();
    }
};

Pool& pool_holder() {
    static Pool pool;
    return pool;
}

tbb::task_arena& pool() { return *pool_holder().arena; }

void grow_scratch(TrackRenderState& state, std::uint64_t max_block) {
    const auto block = static_cast<std::size_t>(max_block);
    if (state.scratch.size() < block)
        discard(state.retired, state.live, std::exchange(state.scratch, Buffer(block, 0.0f)));
}

// The latency of a bus-like track's inserts, learnt before its render.
std::uint64_t insert_latency(const model::Track& track, TrackRenderState& state, std::int64_t position) {
    std::uint64_t total = 0;
    const auto& inserts = track.mixer.inserts;
    for (std::size_t i = 0; i < std::min(inserts.size(), state.inserts.size()); ++i) {
        PluginSlot& slot = state.inserts[i];
        if (!inserts[i] || !inserts[i]->is_processing() || !slot.instance) continue;
        if (!slot.lent) apply_params(slot, *inserts[i], track, i, position);
        total = base::sat_add(total, std::uint64_t{slot_latency(slot)});
    }
    return total;
}

bool has_pre_fader_send(const model::Track& track) {
    return std::any_of(track.mixer.sends.begin(), track.mixer.sends.end(),
                       [](const auto& s) { return s && s->pre_fader; });
}

// A jump silences the instruments' held notes before the block renders.
void end_notes_on_jump(MixRenderer& r, std::int64_t start) {
    if (start == r.next_position || r.track_states.empty()) return;
    for (auto& [id, state] : r.track_states) {
        if (state.instrument.instance) state.instrument.instance->all_notes_off();
        state.held_notes.clear();
    }
}

bool any_track_soloed(const model::Session& session) {
    for (const auto& held : session.tracks) {
        const model::Track& t = part(held);
        if (t.mixer.solo && !t.inactive) return true;
    }
    return false;
}

// The session's tempo and meter where the block starts. The tempo is the
// segment's (a change inside the block is heard from the next one on).
dsp::BlockTransport block_transport(const model::Session& session, std::int64_t start, bool playing) {
    constexpr double ticks_per_quarter = 960.0;
    const model::TempoMap& map = session.tempo;
    dsp::BlockTransport t;
    t.known = session.sample_rate > 0;
    t.playing = playing;
    t.position = start;
    const double ticks = map.exact_ticks_at_sample(start, session.sample_rate);
    const auto tick = static_cast<std::int64_t>(std::floor(ticks));
    double bpm = map.tempos.empty() ? 120.0 : map.tempos.front().bpm;
    for (const model::TempoEvent& e : map.tempos)
        if (e.tick <= tick) bpm = e.bpm;
    t.tempo = std::isfinite(bpm) ? std::clamp(bpm, model::min_bpm, model::max_bpm) : 120.0;
    const model::MeterEvent meter = map.meter_at_tick(tick);
    t.numerator = meter.numerator;
    t.denominator = meter.denominator;
    t.quarters = ticks / ticks_per_quarter;
    t.bar_quarters = static_cast<double>(map.bar_start_tick(map.bbt_at_tick(tick).bar)) / ticks_per_quarter;
    return t;
}

// The ordinary tracks of the block, in render order. States stay in the map
// (its nodes never move); each job owns one.
void gather_tracks(MixRenderer& r, const model::Session& session) {
    if (r.gathered.capacity() < r.render_order.size()) {
        // Grown after a resync; the old list is freed by whoever frees the renderer's garbage.
        std::vector<std::pair<std::size_t, TrackRenderState*>> grown;
        grown.reserve(r.render_order.size());
        discard(r.retired, r.hosted_from_ui, std::exchange(r.gathered, std::move(grown)));
    }
    r.gathered.clear();
    for (std::size_t index : r.render_order) {
        if (index >= session.tracks.size()) continue;
        const model::Track& t = part(session.tracks[index]);
        if (t.kind == TrackKind::Master || t.kind == TrackKind::Vca || is_bus_like(t.kind) || t.inactive) continue;
        const auto it = r.track_states.find(t.id);
        if (it == r.track_states.end()) continue;
        grow_scratch(it->second, r.max_block);
        r.gathered.emplace_back(index, &it->second);
    }
}

// Renders the gathered tracks, on the pool when there are enough of them.
// The jobs only read the bus buffers; each runs with the caller's realtime
// flag and floating-point environment.
void render_gathered(MixRenderer& r, const model::Session& session, const TrackBlock& block) {
    auto render_one = [&](std::size_t g) {
        const auto [index, state] = r.gathered[g];
        if (index < session.tracks.size()) render_track_block(session, part(session.tracks[index]), *state, block);
    };
    if (r.gathered.size() <= r.parallel_threshold) {
        for (std::size_t g = 0; g < r.gathered.size(); ++g) render_one(g);
        return;
    }
    const bool caller_flag = base::realtime_thread_flag();
    std::fenv_t caller_env;
    std::fegetenv(&caller_env);
    // Jobs of a few tracks: each job sets and restores the floating-point
    // environment, which costs about as much as a short track's block at 64
    // frames. Small jobs still even out tracks of different weight, and a
    // worker the system preempts holds up little work.
    const std::size_t jobs = 32 * static_cast<std::size_t>(std::max(1, pool().max_concurrency()));
    const std::size_t grain = std::max<std::size_t>(1, r.gathered.size() / jobs);
    fork_join::before_jobs();
    pool().execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, r.gathered.size(), grain),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              fork_join::job_starts();
                              const bool own_flag = base::realtime_thread_flag();
                              std::fenv_t own_env;
                              std::fegetenv(&own_env);
                              base::set_realtime_thread_flag(caller_flag);
                              std::fesetenv(&caller_env);
                              struct Restore {
                                  bool flag;
                                  std::fenv_t* env;
                                  ~Restore() {
                                      std::fesetenv(env);
                                      base::set_realtime_thread_flag(flag);
                                  }
                              } restore{own_flag, &own_env};
                              for (std::size_t g = range.begin(); g != range.end(); ++g) render_one(g);
                              fork_join::job_ends();
                          },
                          tbb::simple_partitioner());
    });
    fork_join::after_jobs();
}

// The delays that line the block up: the largest latency of an ordinary
// track's inserts, and of a bus-like track's, both 0 without compensation.
struct Compensation {
    bool on = false;
    std::uint64_t tracks = 0;
    std::uint64_t buses = 0;
};

Compensation measure_latencies(MixRenderer& r, const model::Session& session, std::int64_t start) {
    Compensation c;
    c.on = session.edit.delay_compensation;
    if (c.on) {
        for (const auto& held : session.tracks) {
            const model::Track& t = part(held);
            if (!is_bus_like(t.kind) || t.inactive) continue;
            const auto it = r.track_states.find(t.id);
            if (it != r.track_states.end()) it->second.latency = insert_latency(t, it->second, start);
        }
        for (const auto& [index, state] : r.gathered) c.tracks = std::max(c.tracks, state->latency);
        for (const auto& held : session.tracks) {
            const model::Track& t = part(held);
            if (!is_bus_like(t.kind)) continue;
            const auto it = r.track_states.find(t.id);
            if (it != r.track_states.end()) c.buses = std::max(c.buses, it->second.latency);
        }
    }
    r.track_latency = c.tracks;
    r.latency = base::sat_add(c.tracks, c.buses);
    return c;
}

// Delays each ordinary track up to the slowest one (its pre-fader sends
// too), and the ones that reach the main output by the buses' latency, then
// runs their output stages.
void finish_gathered(MixRenderer& r, const model::Session& session, const Compensation& c, std::int64_t start,
                     std::size_t n) {
    for (const auto& [index, state] : r.gathered) {
        const model::Track& t = part(session.tracks[index]);
        TrackRenderState& s = *state;
        const std::size_t channels = s.channels.size();
        const std::uint64_t delay = c.tracks > s.latency ? c.tracks - s.latency : 0;
        s.track_delay.set(delay, channels, s.retired, s.live);
        s.track_delay.apply(s.channels, n);
        if (has_pre_fader_send(t)) {
            s.pre_fader_delay.set(delay, s.pre_fader.size(), s.retired, s.live);
            s.pre_fader_delay.apply(s.pre_fader, n);
        }
        const bool to_main = std::holds_alternative<model::Route::Main>(t.mixer.output.value);
        s.main_delay.set(to_main ? c.buses : 0, channels, s.retired, s.live);
    }
    for (const auto& [index, state] : r.gathered)
        track_output_stage(r, part(session.tracks[index]), *state, start, n);
}

// Bus-like tracks, each bus complete before its reader.
void render_buses(MixRenderer& r, const model::Session& session, const TrackBlock& block, const Compensation& c) {
    const std::size_t n = block.frames;
    for (std::size_t index : r.render_order) {
        if (index >= session.tracks.size()) continue;
        const model::Track& t = part(session.tracks[index]);
        if (!is_bus_like(t.kind) || t.inactive) continue;
        const auto it = r.track_states.find(t.id);
        if (it == r.track_states.end()) continue;
        TrackRenderState& s = it->second;
        grow_scratch(s, r.max_block);
        render_track_block(session, t, s, block);
        const std::uint64_t delay = c.on && c.buses > s.latency ? c.buses - s.latency : 0;
        s.track_delay.set(delay, s.channels.size(), s.retired, s.live);
        s.track_delay.apply(s.channels, n);
        s.main_delay.set(0, s.channels.size(), s.retired, s.live);
        track_output_stage(r, t, s, block.position, n);
    }
}

// Master tracks, in session order: the main mix through each one's inserts
// and fader, ramped across the block when the fader moves.
void render_masters(MixRenderer& r, const model::Session& session, const TrackBlock& block) {
    const std::int64_t start = block.position;
    const std::size_t n = block.frames;
    for (const auto& held : session.tracks) {
        const model::Track& t = part(held);
        if (t.kind != TrackKind::Master || t.inactive) continue;
        const auto it = r.track_states.find(t.id);
        if (it == r.track_states.end()) continue;
        TrackRenderState& s = it->second;
        const std::size_t channels = std::min(r.main_buffers.size(), s.channels.size());
        for (std::size_t c = 0; c < channels; ++c)
            if (r.main_buffers[c].size() >= n && s.channels[c].size() >= n)
                std::copy_n(r.main_buffers[c].begin(), n, s.channels[c].begin());
        const auto& inserts = t.mixer.inserts;
        for (std::size_t i = 0; i < std::min(inserts.size(), s.inserts.size()); ++i) {
            PluginSlot& slot = s.inserts[i];
            if (!inserts[i] || !inserts[i]->is_processing() || !slot.instance || slot.lent) continue;
            apply_params(slot, *inserts[i], t, i, start);
            if (!ready_for_block(slot, s, block.transport)) continue;
            slot.instance->process(s.channels, n);
            follow_restart(slot, s);
        }
        const auto level = volume_span(t, start, base::sat_add(start, static_cast<std::int64_t>(n)));
        const float g0 = dsp::db_to_gain(level.first);
        const float g1 = dsp::db_to_gain(level.last);
        for (std::size_t c = 0; c < channels; ++c) {
            Buffer& out = r.main_buffers[c];
            const Buffer& in = s.channels[c];
            const std::size_t m = std::min({n, out.size(), in.size()});
            if (g0 == g1) {
                for (std::size_t i = 0; i < m; ++i) out[i] = g0 * in[i];
            } else {
                const float step = g1 - g0;
                const auto nf = static_cast<float>(n);
                for (std::size_t i = 0; i < m; ++i) out[i] = (g0 + step * static_cast<float>(i) / nf) * in[i];
            }
        }
        peak_meter(r.track_meters[t.id], r.main_buffers, r.main_buffers.size(), n, 0.0f);
    }
}

// The main mix into the device's buffers; a non-finite sample leaves as
// silence, and a buffer past the mix's channels is silent.
void copy_out(const MixRenderer& r, std::span<Buffer> outputs, std::size_t n) {
    for (std::size_t l = 0; l < outputs.size(); ++l) {
        Buffer& out = outputs[l];
        const Buffer* in = l < r.main_buffers.size() ? &r.main_buffers[l] : nullptr;
        const std::size_t m = std::min(n, out.size());
        for (std::size_t i = 0; i < m; ++i) {
            const float v = in && i < in->size() ? (*in)[i] : 0.0f;
            out[i] = std::isfinite(v) ? v : 0.0f;
        }
    }
}

}  // namespace

void set_render_pool_threads(std::size_t threads) { pool_holder().make(threads); }

void MixRenderer::process_block(const model::Session& session, std::int64_t start, std::uint64_t frames,
                                std::span<Buffer> outputs) {
    const auto n = static_cast<std::size_t>(std::min(frames, max_block));
    end_notes_on_jump(*this, start);
    next_position = base::sat_add(start, static_cast<std::int64_t>(n));
    sync_session(session);

    for (auto& [id, bus] : bus_buffers) zero_prefix(bus.channels, n);
    zero_prefix(main_buffers, n);
    gather_tracks(*this, session);
    const TrackBlock block{&bus_buffers, input_buffers, stopped, recording, start, n, any_track_soloed(session),
                           block_transport(session, start, !stopped)};
    render_gathered(*this, session, block);

    const Compensation compensation = measure_latencies(*this, session, start);
    finish_gathered(*this, session, compensation, start, n);
    render_buses(*this, session, block, compensation);
    render_masters(*this, session, block);

    // The click comes after the master stage.
    if (live && !stopped && session.edit.click && (!click_only_during_record(session) || recording))
        click_track(session, start, n, main_buffers);

    copy_out(*this, outputs, n);
    peak_meter(main_meter, main_buffers, main_buffers.size(), n, 0.0f);
}

}  // namespace wavelark::mix
