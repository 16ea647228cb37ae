#pragma once
// Driving a plug-in slot during a block, and adding channels through a gain
// matrix. Realtime-safe: nothing here allocates once a slot's parameter list
// has its size, and plug-in instances are never created here.

#include <cstdint>
#include <span>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/routing.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::mix {

// Pushes the insert's parameters, with plug-in automation at `position`
// (none for the instrument index), sending only values whose bits changed.
void apply_params(PluginSlot& slot, const model::Insert& insert, const model::Track& track,
                  std::uint64_t insert_index, std::int64_t position);
// The same push without automation (clip effects).
void apply_params(PluginSlot& slot, const model::Insert& insert);

// After the parameter push and before a block: the block's musical time,
// and, before a slot's first block, what the plug-in asked for meanwhile (so
// that a latency its parameters change is known before audio flows). False
// while the instance is lent out: the slot passes audio through.
bool ready_for_block(PluginSlot& slot, TrackRenderState& state, const dsp::BlockTransport& transport);
// A restart the plug-in asked for: done here by an offline renderer (its
// thread may prepare the instance); a live one lends the instance to the
// interface thread (`lent_out`) and passes the slot's audio through meanwhile.
void follow_restart(PluginSlot& slot, TrackRenderState& state);
// The latency compensation counts for a slot.
std::uint32_t slot_latency(const PluginSlot& slot);

// Runs one insert over the first n frames of `buffers`. A "qel_balance"
// insert with stepped automation inside the block is cut at the steps, each
// part after a step processed with the new value after a reset; `work` holds
// one buffer per channel of at least n samples for those parts.
void process_insert(PluginSlot& slot, const model::Insert& insert, const model::Track& track,
                    std::uint64_t insert_index, std::int64_t position, std::span<Buffer> buffers,
                    std::size_t channel_count, std::size_t frames, Buffers& work);

// destination[j][k] += sum over i of source[i][k] * gain * matrix[i][j].
void mix_through_matrix(std::span<const Buffer> sources, std::size_t source_count, std::size_t frames,
                        std::span<Buffer> destinations, std::size_t destination_count, const GainMatrix& matrix,
                        float gain);

}  // namespace wavelark::mix
