#pragma once
// The track output stage: after a track's block is rendered, meter it, feed
// its sends, run a main-only balance on a copy, delay what goes to the main
// output for delay compensation, and pan and sum it into the main buffers or
// a bus. Runs on the mixing thread only, one track after another.
// Realtime-safe: it allocates only when a track is first metered or its
// channel count changes; pan jumps inside a block are found without a list.

#include <cstdint>
#include <span>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/routing.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::mix {

// The pan of one channel at a position, in -1..1.
float track_pan_at(const model::Track& track, std::size_t channel, std::int64_t position);

// Adds the source into the destination through the routing matrix; a mono
// source with a pan lane jumps its pan at the exact sample.
void pan_and_mix(const model::Track& track, std::int64_t position, model::ChannelFormat source_format,
                 std::span<const Buffer> sources, std::size_t source_count, std::size_t frames,
                 model::ChannelFormat destination_format, std::span<Buffer> destinations,
                 std::size_t destination_count, const PanInputs& pans, PanLaw law);

// Peaks of the first `frames` samples per channel, non-finite samples ignored.
void peak_meter(TrackMeter& meter, std::span<const Buffer> buffers, std::size_t count, std::size_t frames,
                float gain_reduction_db);

// Whether the track has an active "qel_balance" set to act on the main output only.
bool main_only_balance(const model::Track& track);

void track_output_stage(MixRenderer& renderer, const model::Track& track, TrackRenderState& state,
                        std::int64_t position, std::size_t frames);

}  // namespace wavelark::mix
