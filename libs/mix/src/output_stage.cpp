/*
 * Takes one track's rendered block to where it is heard: first its sends, then its main or bus
 * output. Signals are added into the renderer's bus and main buffers, which process_block has
 * zeroed, so the buffers are sums and each track must pass through once per block. Gains come from
 * a matrix of source by destination channel, and pan_and_mix rebuilds it within a block when a
 * mono track's pan jumps. A balance insert marked main-only works on a copy made after the sends,
 * so the sends carry the signal without it.
 */
#include "wavelark/mix/output_stage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/routines.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "lanes.hpp"

namespace wavelark::mix {

namespace {

// A missing parameter counts as off, and a value of 0.5 or more as on. An insert that is not
// processing does not count, so the track then takes the ordinary path.
bool is_main_only(const model::Insert& insert) {
    if (!insert.is_processing() || insert.plugin != "qel_balance") return false;
    const auto it = insert.params.find("main_only");
    return it != insert.params.end() && it->second >= 0.5f;
}

// Copies the first `frames` samples of each source channel; a channel holding
// fewer stays empty. Capacity is kept, so a steady block allocates nothing.
void fill_copy(Buffers& copy, const Buffers& source, std::size_t frames, TrackRenderState& state) {
    if (copy.size() != source.size()) {
        Buffers fresh(source.size());
        // Reserving at least 512 lets a later, longer block up to that size fit without another
        // allocation.
        for (Buffer& b : fresh) b.reserve(std::max<std::size_t>(frames, 512));
        discard(state.retired, state.live, std::exchange(copy, std::move(fresh)));
    }
    for (std::size_t c = 0; c < source.size(); ++c) {
        Buffer& out = copy[c];
        const Buffer& in = source[c];
        if (in.size() < frames) {
            out.clear();
            continue;
        }
        // The old storage is taken out first so that it goes through discard; otherwise assign
        // would free it here when it grows.
        if (out.capacity() < frames) discard(state.retired, state.live, std::exchange(out, Buffer{}));
        out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(frames));
    }
}

// The next pan jump of a mono lane after `from` (an offset), or `frames`.
// Points are scanned from the last one at or before the block start.
std::size_t next_split(const model::AutomationLane& lane, std::int64_t position, std::size_t frames,
                       std::size_t from) {
    const auto& pts = lane.points;
    const std::int64_t end = base::sat_add(position, static_cast<std::int64_t>(frames));
    auto first = std::upper_bound(pts.begin(), pts.end(), position,
                                  [](std::int64_t p, const model::AutomationPoint& a) { return p < a.at; });
    // Steps back to the point at or before the block start. Without it, a pair with one point
    // exactly at `position` and the next a sample later would be missed.
    if (first != pts.begin()) --first;
    for (auto p = first; p != pts.end() && std::next(p) != pts.end(); ++p) {
        const auto q = std::next(p);
        if (q->at >= end) break;
        // A jump is two points exactly one sample apart. For a block at 960 with 64 frames, points
        // at 999 and 1000 give a split at offset 40. A pair whose second point is at the block
        // start needs none, as the starting pan already includes it.
        if (q->at <= position || q->at != p->at + 1) continue;
        if (std::bit_cast<std::uint32_t>(q->value) == std::bit_cast<std::uint32_t>(p->value)) continue;
        const auto offset = static_cast<std::size_t>(q->at - position);
        // Strictly greater, so a caller passing in the last split always moves forward.
        if (offset > from) return offset;
    }
    return frames;
}

}  // namespace

// Without a stored pan, the first channel sits in the centre (0) and the others hard right (1). A
// played lane replaces the stored value and is clamped to -1 to 1.
float track_pan_at(const model::Track& track, std::size_t channel, std::int64_t position) {
    const auto& pans = track.mixer.pan;
    const float base = channel < pans.size() ? pans[channel] : (channel == 0 ? 0.0f : 1.0f);
    // Lanes are addressed by an 8-bit channel number; 256 would wrap round to channel 0's lane.
    if (channel <= 255)
        if (const auto* lane = track.played_lane(model::AutoParam::pan(static_cast<std::uint8_t>(channel))))
            return std::clamp(lane->value_at(position, base), -1.0f, 1.0f);
    return base;
}

// `pans` must hold the values at `position`, as they serve the block up to the first jump. With 64
// frames and a jump at offset 40, frames 0 to 39 use them and frames 40 to 63 use the pan read at
// `position` + 40. Smooth automation inside a stretch is not followed; its starting value holds.
void pan_and_mix(const model::Track& track, std::int64_t position, model::ChannelFormat source_format,
                 std::span<const Buffer> sources, std::size_t source_count, std::size_t frames,
                 model::ChannelFormat destination_format, std::span<Buffer> destinations,
                 std::size_t destination_count, const PanInputs& pans, PanLaw law) {
    GainMatrix m;
    channel_gain_matrix(m, source_format, source_count, destination_format, destination_count, pans, law);
    // Only mono sources are split; wider ones get one matrix for the whole block.
    const model::AutomationLane* lane =
        source_count == 1 ? track.played_lane(model::AutoParam::pan(0)) : nullptr;
    std::size_t split = lane ? next_split(*lane, position, frames, 0) : frames;
    if (split >= frames) {
        mix_through_matrix(sources, source_count, frames, destinations, destination_count, m, 1.0f);
        return;
    }
    const Buffer* src = sources.empty() ? nullptr : &sources[0];
    const std::size_t dn = std::min({destination_count, destinations.size(), max_matrix_channels});
    std::size_t begin = 0;
    while (begin < frames) {
        const std::size_t stop = split;
        // The first stretch uses the matrix built above; each later one reads the pan at its own
        // start.
        if (begin > 0) {
            PanInputs at = pans;
            const std::int64_t p = base::sat_add(position, static_cast<std::int64_t>(begin));
            at.pan_left = track_pan_at(track, 0, p);
            at.pan_right = track_pan_at(track, 1, p);
            channel_gain_matrix(m, source_format, source_count, destination_format, destination_count, at, law);
        }
        for (std::size_t j = 0; j < dn; ++j) {
            const float g = m[0][j];
            if (g == 0.0f) continue;
            Buffer& out = destinations[j];
            const std::size_t last = std::min(stop, out.size());
            const std::size_t have = src ? src->size() : 0;
            // A source shorter than the block counts as silence past its end.
            for (std::size_t k = begin; k < last; ++k) out[k] += (k < have ? (*src)[k] : 0.0f) * g;
        }
        begin = stop;
        // Returns `frames` when no jump is left, which makes the next stretch the last one.
        split = next_split(*lane, position, frames, stop);
    }
}

// A buffer shorter than the block reads as 0 and not as a partial peak. With a single channel,
// right repeats left, so a mono track shows on both sides.
void peak_meter(TrackMeter& meter, std::span<const Buffer> buffers, std::size_t count, std::size_t frames,
                float gain_reduction_db) {
    count = std::min(count, buffers.size());
    meter.peaks.resize(count, 0.0f);
    for (std::size_t c = 0; c < count; ++c) {
        const Buffer& b = buffers[c];
        meter.peaks[c] = frames > 0 && b.size() >= frames ? lanes::finite_peak(b.data(), frames) : 0.0f;
    }
    meter.left = count > 0 ? meter.peaks[0] : 0.0f;
    meter.right = count >= 2 ? meter.peaks[1] : meter.left;
    meter.gain_reduction_db = gain_reduction_db;
}

bool main_only_balance(const model::Track& track) {
    return std::any_of(track.mixer.inserts.begin(), track.mixer.inserts.end(),
                       [](const auto& insert) { return insert && is_main_only(*insert); });
}

// Expects the track's block to be rendered and its delays set and applied beforehand, apart from
// main_delay, which is applied here.
void track_output_stage(MixRenderer& r, const model::Track& track, TrackRenderState& state,
                        std::int64_t position, std::size_t frames) {
    const bool main_only = main_only_balance(track);
    const std::size_t n = state.channels.size();
    // With a main-only balance the meter waits until the balance has run, so that it shows the
    // balanced signal.
    if (!main_only) peak_meter(r.track_meters[track.id], state.channels, n, frames, state.gain_reduction_db);
    const model::ChannelFormat format = buffer_format(track.format, n);

    // Sends.
    const auto& sends = track.mixer.sends;
    // A muted track feeds no sends, pre-fader ones included.
    for (std::size_t i = 0; i < sends.size() && !state.muted; ++i) {
        if (!sends[i] || sends[i]->mute) continue;
        const model::SendSlot& send = *sends[i];
        float level = send.level_db;
        // The lane is read once at the block start, so the send level is constant across the
        // block.
        if (i <= 255)
            if (const auto* lane = track.played_lane(model::AutoParam::send_level(static_cast<std::uint8_t>(i))))
                level = lane->value_at(position, level);
        const float gain = dsp::db_to_gain(level);
        const auto* target = std::get_if<model::Route::Bus>(&send.target.value);
        if (!target || gain <= 0.0f) continue;
        const auto bus = r.bus_buffers.find(target->id);
        if (bus == r.bus_buffers.end()) continue;
        const Buffers& source = send.pre_fader ? state.pre_fader : state.channels;
        const std::size_t m = source.size();
        // A mono source is placed by the send's pan. Wider sources are set hard left and right
        // here, and a stereo send's pan is applied below as a balance.
        PanInputs pans{m == 1 ? send.pan : -1.0f, m == 1 ? 0.0f : 1.0f, nullptr};
        // The send's own surround position wins over the track's, which is used only when the send
        // follows the main pan.
        if (send.surround)
            pans.surround = &*send.surround;
        else if (send.follow_main_pan && track.mixer.surround)
            pans.surround = &*track.mixer.surround;
        GainMatrix matrix;
        channel_gain_matrix(matrix, format, m, bus->second.format, bus->second.channels.size(), pans, r.pan_law);
        if (m == 2 && std::fabs(send.pan) > 1.1920929e-7f && send.balance_law) {
            const float p = std::isfinite(send.pan) ? std::clamp(send.pan, -1.0f, 1.0f) : 0.0f;
            float gl, gr;
            // The first law only turns the far side down: at a pan of 0.5 the gains are 0.5 and 1.
            // The other keeps constant power with the centre at 1: hard right gives about 0 and
            // 1.414. Both give 1 on each side at the centre, so skipping a centred pan changes
            // nothing.
            if (*send.balance_law != 0) {
                gl = std::min(1.0f - p, 1.0f);
                gr = std::min(1.0f + p, 1.0f);
            } else {
                const float a = (p + 1.0f) * std::numbers::pi_v<float> / 4.0f;
                gl = std::cos(a) * 1.4142135f;
                gr = std::sin(a) * 1.4142135f;
            }
            // Rows are source channels, so this scales left and right before they are spread over
            // the bus.
            for (auto& v : matrix[0]) v *= gl;
            for (auto& v : matrix[1]) v *= gr;
        }
        mix_through_matrix(source, m, frames, bus->second.channels, bus->second.channels.size(), matrix, gain);
    }

    const PanInputs main_pans{track_pan_at(track, 0, position), track_pan_at(track, 1, position),
                              track.mixer.surround ? &*track.mixer.surround : nullptr};

    // Main-only balance on a copy: sends above heard the unbalanced signal.
    if (main_only) {
        fill_copy(state.main_copy, state.channels, frames, state);
        const auto& inserts = track.mixer.inserts;
        for (std::size_t s = 0; s < inserts.size() && s < state.inserts.size(); ++s) {
            if (!inserts[s] || !is_main_only(*inserts[s]) || !state.inserts[s].instance) continue;
            // Parameters are applied before processing, so automation at the block start is heard
            // in this block.
            apply_params(state.inserts[s], *inserts[s], track, s, position);
            process_insert(state.inserts[s], *inserts[s], track, s, position, state.main_copy,
                           state.main_copy.size(), frames, state.insert_work);
        }
        peak_meter(r.track_meters[track.id], state.main_copy, n, frames, state.gain_reduction_db);
    }

    const auto& out = track.mixer.output.value;
    if (std::holds_alternative<model::Route::Main>(out)) {
        Buffers* signal = main_only ? &state.main_copy : &state.channels;
        if (state.main_delay.length > 0) {
            // The delay runs on the copy, so state.channels stays undelayed. With a main-only
            // balance the copy is already filled, and filling it again would lose the balance.
            if (!main_only) fill_copy(state.main_copy, state.channels, frames, state);
            state.main_delay.apply(state.main_copy, frames);
            signal = &state.main_copy;
        }
        pan_and_mix(track, position, format, *signal, n, frames, r.main_format, r.main_buffers,
                    r.main_buffers.size(), main_pans, r.pan_law);
    } else if (const auto* bus_route = std::get_if<model::Route::Bus>(&out)) {
        const auto bus = r.bus_buffers.find(bus_route->id);
        // A track routed to a bus that is not found is heard nowhere, though its sends and meter
        // have already been handled.
        if (bus == r.bus_buffers.end()) return;
        const Buffers& signal = main_only ? state.main_copy : state.channels;
        pan_and_mix(track, position, format, signal, n, frames, bus->second.format, bus->second.channels,
                    bus->second.channels.size(), main_pans, r.pan_law);
    }
}

}  // namespace wavelark::mix
