#pragma once
// One track's signal for one block: source (clips, live input, instrument or
// a bus), trim and phase, inserts, the pre-fader copy, mute and solo, and the
// fader with volume and trim automation and the VCA master. Panning, sends,
// meters and the sums into busses and the main output belong to the output
// stage. Realtime-safe after warm-up; each call owns its state alone.

#include <cstdint>
#include <map>
#include <span>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::mix {

struct TrackBlock {
    const std::map<std::uint64_t, BusBuffers>* bus_buffers = nullptr;
    std::span<const Buffer> input_buffers;
    bool stopped = false;
    bool recording = false;
    std::int64_t position = 0;
    std::size_t frames = 0;
    bool any_solo = false;
    dsp::BlockTransport transport;
};

void render_track_block(const model::Session& session, const model::Track& track, TrackRenderState& state,
                        const TrackBlock& block);

// The input channel offset of a hardware input named "In 3-4" (2), "In 1" (0).
std::size_t input_channel_offset(const model::Route& input);

}  // namespace wavelark::mix
