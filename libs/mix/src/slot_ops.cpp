/*
 * Drives one plug-in slot through a block and mixes channels through a gain matrix.
 * ready_for_block says whether the slot can run, apply_params sends changed values, and
 * process_insert renders, cutting the block where automation jumps. process_insert expects the
 * parameters for the block start to be in place already, as it pushes only those of later cuts.
 * The `lent` flag ties follow_restart, ready_for_block and slot_latency together: while it is set,
 * the instance is neither run for a block nor asked for its latency.
 */
#include "wavelark/mix/slot_ops.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "wavelark/base/numeric.hpp"
#include "lanes.hpp"

namespace wavelark::mix {

namespace {

// Compares bits because NaN marks a value not yet sent: NaN == NaN is false, while equal bits
// match. It also tells 0.0 from -0.0.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

const model::AutoParam::Plugin* plugin_lane(const model::AutomationLane& lane, std::uint64_t slot) {
    const auto* p = std::get_if<model::AutoParam::Plugin>(&lane.param.value);
    return p && p->slot == slot ? p : nullptr;
}

// Slots with an index above 255 count as not automated, whatever the mode.
bool automation_on(const model::Track& track, std::uint64_t index) {
    return index <= 255 && model::mode_plays(track.mixer.automation_mode, model::LaneKind::Plugin);
}

// The first step point of the slot's lanes at a block offset above `after`
// (or at 0 and above when `after` is negative); n when there is none. A step
// is a point one sample after its predecessor with a different value.
std::size_t next_step(const model::Track& track, std::uint64_t index, std::int64_t position, std::size_t n,
                      std::int64_t after) {
    std::size_t best = n;
    // An `after` of -1 makes the search start at the block's first sample.
    const std::int64_t from = base::sat_add(position, after + 1);
    const std::int64_t to = base::sat_add(position, static_cast<std::int64_t>(n));
    for (const auto& lane : track.automation) {
        if (!plugin_lane(lane, index)) continue;
        const auto& pts = lane.points;
        // The binary search needs the points sorted by time.
        auto it = std::lower_bound(pts.begin(), pts.end(), from,
                                   [](const model::AutomationPoint& p, std::int64_t at) { return p.at < at; });
        for (; it != pts.end() && it->at < to; ++it) {
            // The first point has no predecessor to jump from.
            if (it == pts.begin()) continue;
            const auto& prev = *(it - 1);
            // With points 0.2 at 1000 and 0.8 at 1001 and a block starting at 900, the result is
            // 101. An ordinary ramp has wider gaps and is passed over.
            if (it->at != base::sat_add(prev.at, 1) || same_bits(it->value, prev.value)) continue;
            best = std::min(best, static_cast<std::size_t>(it->at - position));
            // Later points of this lane cannot come sooner, but another lane may still hold an
            // earlier step.
            break;
        }
    }
    return best;
}

}  // namespace

namespace {

// The one parameter push: automation comes from `track` when it is given.
void push_params(PluginSlot& slot, const model::Insert& insert, const model::Track* track, std::uint64_t index,
                 std::int64_t position) {
    if (!slot.instance) return;
    bool automated = false;
    if (track && automation_on(*track, index))
        for (const auto& lane : track->automation)
            if (plugin_lane(lane, index) && !lane.points.empty()) automated = true;
    // A changed parameter count makes every remembered value NaN, so the loop below sends the
    // whole set again.
    if (slot.last_params.size() != insert.params.size())
        slot.last_params.assign(insert.params.size(), std::numeric_limits<float>::quiet_NaN());
    bool sent = false;
    // Entry j of last_params belongs to the j-th parameter in iteration order, so j must advance
    // even when nothing is sent.
    std::size_t j = 0;
    for (const auto& [name, stored] : insert.params) {
        float value = stored;
        if (automated) {
            for (const auto& lane : track->automation) {
                const auto* p = plugin_lane(lane, index);
                if (!p || p->param != name) continue;
                // The first lane with this name decides. If it has no points the stored value
                // stays, which is also what value_at gets as its second argument.
                if (!lane.points.empty()) value = lane.value_at(position, value);
                break;
            }
        }
        // Only values that differ from the last push reach the plug-in, so repeating a push costs
        // no set_param calls.
        if (!same_bits(value, slot.last_params[j])) {
            slot.instance->set_param(name, value);
            slot.last_params[j] = value;
            sent = true;
        }
        ++j;
    }
    // The first push to a new slot ends in a reset if it sent anything, so the plug-in starts out
    // from these values.
    if (slot.fresh) {
        slot.fresh = false;
        if (sent) slot.instance->reset();
    }
}

}  // namespace

void apply_params(PluginSlot& slot, const model::Insert& insert, const model::Track& track,
                  std::uint64_t index, std::int64_t position) {
    push_params(slot, insert, &track, index, position);
}

void apply_params(PluginSlot& slot, const model::Insert& insert) { push_params(slot, insert, nullptr, 0, 0); }

// False means the slot must be left out of this block: it is empty or its instance is lent.
bool ready_for_block(PluginSlot& slot, TrackRenderState& state, const dsp::BlockTransport& transport) {
    if (!slot.instance || slot.lent) return false;
    slot.instance->set_transport(transport);
    // A slot's first block services the plug-in once, which lets a pending restart come up before
    // any audio is processed.
    if (!slot.settled) {
        slot.settled = true;
        slot.instance->service();
        follow_restart(slot, state);
    }
    // Read again because follow_restart may have lent the instance a moment ago.
    return !slot.lent;
}

void follow_restart(PluginSlot& slot, TrackRenderState& state) {
    if (!slot.instance || slot.lent || !slot.instance->wants_restart()) return;
    // Outside live rendering the restart can happen on the spot.
    if (!state.live) {
        slot.instance->restart();
        return;
    }
    // Live, the instance is only queued for restart. Its latency is noted first so slot_latency
    // need not touch it meanwhile. lent_out gets a bare pointer and the slot stays the owner, so
    // the instance must outlive that entry.
    slot.lent = true;
    slot.lent_latency = slot.instance->latency();
    state.lent_out.push_back(slot.instance.get());
}

std::uint32_t slot_latency(const PluginSlot& slot) {
    if (slot.lent) return slot.lent_latency;
    return slot.instance ? slot.instance->latency() : 0;
}

void process_insert(PluginSlot& slot, const model::Insert& insert, const model::Track& track,
                    std::uint64_t index, std::int64_t position, std::span<Buffer> buffers,
                    std::size_t channel_count, std::size_t n, Buffers& work) {
    if (!slot.instance) return;
    const std::span<Buffer> used = buffers.first(std::min(channel_count, buffers.size()));
    // Only this plug-in has its block cut at steps; others run the whole block with the values
    // from its start.
    const bool steps = insert.plugin == "qel_balance" && automation_on(track, index);
    const std::size_t first = steps ? next_step(track, index, position, n, -1) : n;
    if (first >= n) {
        slot.instance->process(used, n);
        return;
    }
    // A step on the first sample needs no push, since the block-start values already include it,
    // but it still needs the reset.
    if (first == 0) slot.instance->reset();
    std::size_t s = 0;
    std::size_t e = first == 0 ? next_step(track, index, position, n, 0) : first;
    // Each pass renders samples s to e. With n = 512 and steps at 100 and 300, the passes are
    // 0-100, 100-300 and 300-512.
    for (; s < n; s = e, e = s < n ? next_step(track, index, position, n, static_cast<std::int64_t>(s)) : n) {
        if (s > 0) {
            // The values come from the step's own position, and the reset keeps the state built up
            // before the jump out of the new segment.
            apply_params(slot, insert, track, index, base::sat_add(position, static_cast<std::int64_t>(s)));
            slot.instance->reset();
        }
        const std::size_t count = std::min(used.size(), work.size());
        for (std::size_t c = 0; c < count; ++c) {
            Buffer& w = work[c];
            const std::size_t m = std::min(e - s, w.size());
            // A channel too short for the segment goes in as silence, and its result is not copied
            // back.
            if (used[c].size() >= e)
                std::copy(used[c].begin() + static_cast<std::ptrdiff_t>(s),
                          used[c].begin() + static_cast<std::ptrdiff_t>(s + m), w.begin());
            else
                std::fill(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(m), 0.0f);
        }
        // The plug-in reads buffers from their first sample, so the segment is moved to the front
        // of `work` and back afterwards.
        slot.instance->process(std::span<Buffer>(work.data(), count), e - s);
        for (std::size_t c = 0; c < count; ++c)
            if (used[c].size() >= e && work[c].size() >= e - s)
                std::copy(work[c].begin(), work[c].begin() + static_cast<std::ptrdiff_t>(e - s),
                          used[c].begin() + static_cast<std::ptrdiff_t>(s));
    }
}

// Adds to the destinations without clearing them, so several sources can be mixed in turn.
void mix_through_matrix(std::span<const Buffer> sources, std::size_t source_count, std::size_t n,
                        std::span<Buffer> destinations, std::size_t destination_count, const GainMatrix& m,
                        float gain) {
    const std::size_t nd = std::min({destination_count, max_matrix_channels, destinations.size()});
    const std::size_t ns = std::min({source_count, max_matrix_channels, sources.size()});
    std::array<std::size_t, max_matrix_channels> rows{};
    for (std::size_t j = 0; j < nd; ++j) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < ns; ++i)
            if (!(m[i][j] == 0.0f)) rows[count++] = i;
        if (count == 0) continue;
        Buffer& dest = destinations[j];
        const std::size_t len = std::min(n, dest.size());
        // The common cases run as plain loops over sources long enough.
        bool full = true;
        for (std::size_t r = 0; r < count; ++r) full = full && sources[rows[r]].size() >= len;
        if (full && count == 1) {
            const float* a = sources[rows[0]].data();
            const float ca = m[rows[0]][j];
            float* d = dest.data();
            // The lane routine runs only if lanes::apart accepts the two ranges; otherwise the
            // plain loop does the same sum sample by sample.
            if (lanes::apart(d, a, len)) {
                lanes::add_scaled2(d, a, len, gain, ca);
                continue;
            }
            for (std::size_t k = 0; k < len; ++k) d[k] += a[k] * gain * ca;
            continue;
        }
        if (full && count == 2) {
            const float* a = sources[rows[0]].data();
            const float* b = sources[rows[1]].data();
            const float ca = m[rows[0]][j];
            const float cb = m[rows[1]][j];
            float* d = dest.data();
            if (lanes::apart(d, a, len) && lanes::apart(d, b, len)) {
                lanes::add_mixed2(d, a, b, len, gain, ca, gain, cb);
                continue;
            }
            for (std::size_t k = 0; k < len; ++k) d[k] += a[k] * gain * ca + b[k] * gain * cb;
            continue;
        }
        // Handles three or more sources, or any source shorter than len, which reads as zero past
        // its end.
        for (std::size_t k = 0; k < len; ++k) {
            float sum = 0.0f;
            for (std::size_t r = 0; r < count; ++r) {
                const Buffer& src = sources[rows[r]];
                const float v = k < src.size() ? src[k] : 0.0f;
                sum += v * gain * m[rows[r]][j];
            }
            dest[k] += sum;
        }
    }
}

}  // namespace wavelark::mix
