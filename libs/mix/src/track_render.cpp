/*
 * Renders one block of one track into the track's own channel buffers. The source is chosen by
 * track kind (live input, audio clips, an instrument or a bus), and the result then passes through
 * a fixed chain: trim and phase, inserts, pre-fader copy, mute decision, fader. The stages share
 * TrackRenderState, working in place on its channels and leaving latency, gain reduction, the
 * muted flag and the pre-fader copy there for the caller. The order matters because the fader acts
 * on the muted flag set just before it, and the pre-fader copy must be taken before either.
 */
#include "wavelark/mix/track_render.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/routines.hpp"
#include "wavelark/mix/clip_render.hpp"
#include "wavelark/mix/routing.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "lanes.hpp"
#include "render_utilities.hpp"

namespace wavelark::mix {

namespace {

using model::TrackKind;
using Kind = model::ChannelFormat::Kind;

// Made once: the renderer looks the trim lane up on every block.
const model::AutoParam trim_param = model::AutoParam::trim();

// Samples past n keep what an earlier block left there, so every later stage has to bound its work
// by n as well as by the buffer size.
void clear_prefix(Buffers& buffers, std::size_t n) {
    for (Buffer& b : buffers) std::fill_n(b.begin(), std::min(b.size(), n), 0.0f);
}

// The wrap by inputs.size() needs at least one input buffer, which render_track_block checks
// before calling. With offset 2, a stereo track reads inputs 2 and 3 of four, but wraps to inputs
// 0 and 1 when only two exist.
void monitor_input(const model::Track& track, TrackRenderState& state, std::span<const Buffer> inputs,
                   std::size_t n) {
    const std::size_t offset = input_channel_offset(track.mixer.input);
    for (std::size_t c = 0; c < state.channels.size(); ++c) {
        const Buffer& in = inputs[(c + offset) % inputs.size()];
        Buffer& out = state.channels[c];
        // An input shorter than the block leaves the rest of the channel at the zeros written by
        // clear_prefix.
        const std::size_t m = std::min({out.size(), in.size(), n});
        std::copy_n(in.begin(), m, out.begin());
    }
}

void play_instrument(const model::Session& session, const model::Track& track, TrackRenderState& state,
                     const TrackBlock& block) {
    PluginSlot& slot = state.instrument;
    // Returning here leaves the track silent, since its channels were cleared at the start of the
    // block.
    if (block.stopped || !slot.instance || slot.lent) return;
    const std::size_t n = block.frames;
    if (track.instrument) apply_params(slot, *track.instrument, track, instrument_index, block.position);
    if (!ready_for_block(slot, state, block.transport)) return;
    render_midi_clips(session, track, state, block.position, n);
    if (state.channels.size() >= 2) {
        slot.instance->process(state.channels, n);
    } else if (state.channels.size() == 1) {
        // The instrument plays in stereo; a mono track hears the average.
        std::fill(state.scratch.begin(), state.scratch.end(), 0.0f);
        // The swaps lend the track's channel and the scratch buffer to a two-entry set, so the
        // instrument gets stereo output without a copy or an allocation. They must be undone after
        // process, or the track would lose its channel storage.
        std::swap(state.instrument_pair[0], state.channels[0]);
        std::swap(state.instrument_pair[1], state.scratch);
        slot.instance->process(state.instrument_pair, n);
        std::swap(state.instrument_pair[0], state.channels[0]);
        std::swap(state.instrument_pair[1], state.scratch);
        Buffer& out = state.channels[0];
        // Scratch can be longer than the block, so the average stops at the shortest of the three
        // lengths. Left 0.8 and right 0.4 give 0.6.
        const std::size_t m = std::min({out.size(), state.scratch.size(), n});
        for (std::size_t k = 0; k < m; ++k) out[k] = 0.5f * (out[k] + state.scratch[k]);
    }
    follow_restart(slot, state);
}

// Mixes the bus named by the track's input into its channels. With no bus route, no bus buffers or
// an unknown bus id the track stays silent.
void bus_input(const model::Track& track, TrackRenderState& state, const TrackBlock& block) {
    const auto* route = std::get_if<model::Route::Bus>(&track.mixer.input.value);
    if (!route || !block.bus_buffers) return;
    const auto it = block.bus_buffers->find(route->id);
    if (it == block.bus_buffers->end()) return;
    const BusBuffers& bus = it->second;
    const std::size_t bus_count = bus.channels.size();
    const std::size_t count = state.channels.size();
    model::ChannelFormat target = track.format;
    // The buffers decide the layout: if their count disagrees with the track's format, a format is
    // derived from the count so that the matrix fits the channels that exist.
    if (count != target.channel_count()) target = format_of_count(count);
    GainMatrix m;
    // Ambisonics formats match only at equal order, since the kind alone does not fix their
    // channel count.
    const bool same_kind = bus.format.kind == target.kind && (target.kind != Kind::Ambisonics || bus.format.order == target.order);
    if (same_kind && bus_count == count) {
        partial_identity_matrix(m, count);
    } else if (bus_count == 1 && count == 2) {
        partial_identity_matrix(m, 0);
        // The first index is the bus channel and the second the track channel, so a mono bus
        // reaches both sides of a stereo track at full level.
        m[0][0] = m[0][1] = 1.0f;
    } else {
        // A mono bus is placed in the centre; otherwise the two pan inputs sit at the far left and
        // far right, which keeps the sides apart.
        const float pan = bus_count == 1 ? 0.0f : -1.0f;
        const PanInputs pans{pan, bus_count == 1 ? 0.0f : 1.0f, nullptr};
        channel_gain_matrix(m, bus.format, bus_count, target, count, pans, 0);
    }
    mix_through_matrix(bus.channels, bus_count, block.frames, state.channels, count, m, 1.0f);
}

// Phase inversion is a negative gain, so one multiplication does both jobs.
void trim_and_phase(const model::Track& track, TrackRenderState& state, std::size_t n) {
    float g = dsp::db_to_gain(track.mixer.trim_db);
    if (track.mixer.phase_invert) g = -g;
    // Skips the multiplication at unity gain. An inverted track at 0 dB has g = -1, which is 2
    // away from 1, and is still scaled.
    if (std::fabs(g - 1.0f) <= 1.1920929e-7f) return;
    for (Buffer& b : state.channels) lanes::scale(b.data(), std::min(b.size(), n), g);
}

// Runs the inserts in slot order, each on the output of the one before, and totals their latency.
// Index i pairs the session's insert with its render slot, so empty slots are skipped without
// closing the gap.
void run_inserts(const model::Track& track, TrackRenderState& state, const TrackBlock& block) {
    std::uint64_t latency = 0;
    float reduction = 0.0f;
    const auto& inserts = track.mixer.inserts;
    const std::size_t count = std::min(inserts.size(), state.inserts.size());
    for (std::size_t i = 0; i < count; ++i) {
        PluginSlot& slot = state.inserts[i];
        if (!inserts[i] || !slot.instance) continue;
        const model::Insert& insert = *inserts[i];
        if (!insert.is_processing()) continue;
        if (insert.plugin == "qel_balance") {
            const auto main_only = insert.params.find("main_only");
            if (main_only != insert.params.end() && main_only->second >= 0.5f) continue;
        }
        if (!slot.lent) apply_params(slot, insert, track, i, block.position);
        if (ready_for_block(slot, state, block.transport)) {
            process_insert(slot, insert, track, i, block.position, state.channels, state.channels.size(), block.frames,
                           state.insert_work);
            follow_restart(slot, state);
        }
        // Latency counts even when the slot was not ready for this block, so the track's total
        // does not change with readiness. The sum saturates instead of wrapping.
        latency = base::sat_add(latency, std::uint64_t{slot_latency(slot)});
        // The first nonzero reduction in slot order is kept; reductions are not added together.
        if (reduction == 0.0f && !slot.lent) reduction = slot.instance->gain_reduction_db();
    }
    state.latency = latency;
    state.gain_reduction_db = reduction;
}

void pre_fader_copy(const model::Track& track, TrackRenderState& state, std::size_t n) {
    const bool wanted = std::any_of(track.mixer.sends.begin(), track.mixer.sends.end(),
                                    [](const auto& s) { return s && s->pre_fader; });
    if (!wanted) return;
    // A changed channel count calls for a new set. The old one goes to discard rather than being
    // destroyed by the assignment, and the reserve lets later blocks up to that size be copied
    // without allocating.
    if (state.pre_fader.size() != state.channels.size()) {
        Buffers fresh(state.channels.size());
        for (Buffer& b : fresh) b.reserve(state.channels.empty() ? n : state.channels.front().size());
        discard(state.retired, state.live, std::exchange(state.pre_fader, std::move(fresh)));
    }
    for (std::size_t c = 0; c < state.channels.size(); ++c) {
        const Buffer& in = state.channels[c];
        Buffer& out = state.pre_fader[c];
        // A channel too short for the block gives an empty copy, not a partial one.
        if (in.size() < n) {
            out.clear();
            continue;
        }
        // Taking the old storage out first means assign allocates anew instead of freeing it while
        // growing.
        if (out.capacity() < n) discard(state.retired, state.live, std::exchange(out, Buffer{}));
        out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

// With a solo active, a track stays audible if it is soloed or solo-safe, or if a soloed track
// feeds its input bus through its output or a send. If a soloed vocal sends to bus 7, an aux
// reading bus 7 is heard. Only direct feeds count: a second aux fed by the first is muted.
bool solo_muted(const model::Session& session, const model::Track& track, bool any_solo) {
    if (!any_solo || track.mixer.solo || track.mixer.solo_safe) return false;
    const auto* in = std::get_if<model::Route::Bus>(&track.mixer.input.value);
    if (!in) return true;
    auto targets = [&](const model::Route& r) {
        const auto* b = std::get_if<model::Route::Bus>(&r.value);
        return b && b->id == in->id;
    };
    for (const auto& held : session.tracks) {
        const model::Track& t = part(held);
        if (!t.mixer.solo) continue;
        if (targets(t.mixer.output)) return false;
        for (const auto& send : t.mixer.sends)
            if (send && targets(send->target)) return false;
    }
    return true;
}

void mute_and_solo(const model::Session& session, const model::Track& track, TrackRenderState& state,
                   const TrackBlock& block) {
    bool muted = false;
    if (const auto* lane = track.played_lane(model::AutoParam::mute()))
        muted = lane->value_at(block.position, 0.0f) >= 0.5f;
    // Automation, the mixer's mute and solo each suffice, so a mute lane at 0 cannot unmute a
    // track muted in the mixer. The lane is read once, at the block's first sample.
    muted = muted || track.mixer.mute || solo_muted(session, track, block.any_solo);
    state.muted = muted;
}

// Adds volume, trim automation and VCA level in dB at the block's first and last sample, then
// ramps between the two resulting gains.
void fader(const model::Session& session, const model::Track& track, TrackRenderState& state,
           const TrackBlock& block) {
    const std::size_t n = block.frames;
    const std::int64_t p0 = block.position;
    // The end is the last sample itself: position 1000 with 512 frames gives 1511. The check on n
    // keeps n - 1 from wrapping on an empty block.
    const std::int64_t p1 = base::sat_add(block.position, static_cast<std::int64_t>(n > 0 ? n - 1 : 0));
    auto [l0, l1] = detail::volume_span(track, p0, p1);
    if (const auto* lane = track.played_lane(trim_param)) {
        l0 += lane->value_at(p0, 0.0f);
        l1 += lane->value_at(p1, 0.0f);
    }
    if (track.mixer.vca) {
        for (const auto& held : session.tracks) {
            const model::Track& vca = part(held);
            if (vca.id != *track.mixer.vca || vca.kind != TrackKind::Vca) continue;
            const auto vca_level = detail::volume_span(vca, p0, p1);
            l0 += vca_level.first;
            l1 += vca_level.last;
            // A muted VCA also sets the track's muted flag, so this must come before the flag is
            // tested below.
            if (vca.mixer.mute) state.muted = true;
            break;
        }
    }
    if (state.muted) {
        l0 = l1 = model::volume_min_db;
    } else {
        // The ceiling applies to the sum: volume 6, trim 4 and VCA 5 make 15 dB and play at 12.
        l0 = std::min(l0, 12.0f);
        l1 = std::min(l1, 12.0f);
    }
    const float a = dsp::db_to_gain(l0);
    const float b = dsp::db_to_gain(l1);
    if (n == 0) return;
    // A single frame would make the span below zero and the ramp divide by it.
    if (n == 1) {
        for (Buffer& ch : state.channels)
            if (!ch.empty()) ch[0] *= a;
        return;
    }
    const float span = static_cast<float>(n - 1);
    for (Buffer& ch : state.channels) {
        const std::size_t m = std::min(ch.size(), n);
        float* d = ch.data();
        if (a == b) {
            lanes::scale(d, m, a);
            continue;
        }
        // The ramp is linear in gain, not in dB, and reaches b on the last frame. From 1 to 0.5
        // over five frames it gives 1, 0.875, 0.75, 0.625, 0.5.
        for (std::size_t k = 0; k < m; ++k) d[k] *= a + (b - a) * static_cast<float>(k) / span;
    }
}

}  // namespace

// Turns a hardware input name into a zero-based channel offset: "In 3-4" is cut to "3" and gives
// 2. Other routes and names without a usable number give 0.
std::size_t input_channel_offset(const model::Route& input) {
    const auto* hw = std::get_if<model::Route::Hardware>(&input.value);
    if (!hw) return 0;
    std::string_view name = hw->name;
    while (name.starts_with("In ")) name.remove_prefix(3);
    const std::size_t stop = name.find_first_of(" -");
    std::string_view digits = name.substr(0, stop);
    // std::from_chars does not accept a leading plus sign.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t number = 0;
    if (digits.empty()) return 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The end pointer check rejects trailing text such as "3a", the error code catches overflow,
    // and the zero check keeps number - 1 from wrapping.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || number == 0) return 0;
    return static_cast<std::size_t>(number - 1);
}

void render_track_block(const model::Session& session, const model::Track& track, TrackRenderState& state,
                        const TrackBlock& block) {
    const std::size_t n = block.frames;
    clear_prefix(state.channels, n);
    const std::size_t block_length = state.channels.empty() ? n : std::max(n, state.channels.front().size());
    // Grown here; zeroed where it is read (the mono instrument).
    if (state.scratch.size() < block_length)
        discard(state.retired, state.live, std::exchange(state.scratch, Buffer(block_length, 0.0f)));

    switch (track.kind) {
        case TrackKind::Audio: {
            const auto& m = track.mixer;
            // An armed track hears its input while stopped or recording but plays its clips during
            // ordinary playback; input monitoring overrides that.
            const bool monitoring = !block.input_buffers.empty() &&
                                    (m.input_monitor || (m.record_arm && (block.stopped || block.recording)));
            if (monitoring)
                monitor_input(track, state, block.input_buffers, n);
            else if (!block.stopped)
                render_audio_clips(session, track, state, block.position, n);
            break;
        }
        case TrackKind::Midi:
        case TrackKind::Instrument: play_instrument(session, track, state, block); break;
        case TrackKind::Aux:
        // The bus is read as it stands now, so the tracks feeding it must already be rendered and
        // mixed.
        case TrackKind::Folder: bus_input(track, state, block); break;
        default: break;
    }
    trim_and_phase(track, state, n);
    run_inserts(track, state, block);
    // Taken after trim and inserts but before mute, so a muted track still fills its pre-fader
    // copy.
    pre_fader_copy(track, state, n);
    mute_and_solo(session, track, state, block);
    fader(session, track, state, block);
}

}  // namespace wavelark::mix
