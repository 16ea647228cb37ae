#pragma once
// Offline renders for bounces, stems, consolidation and track commits. Each
// call builds private renderers on the calling thread, renders faster than
// real time through the same block processing as playback, and cuts the
// renderer's delay off the front so that sample 0 is the sound at `start`.
// Results never exceed 2^29 samples over all channels.

#include <cstdint>
#include <vector>

#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::mix {

using Channels = std::vector<std::vector<float>>;

inline constexpr std::uint64_t offline_sample_limit = std::uint64_t{1} << 29;

// The frames of [start, end) a render of `channels` channels covers under the sample limit.
std::uint64_t range_frames(std::int64_t start, std::int64_t end, std::size_t channels);

// The main mix over [start, end).
Channels render_mix_range(const model::Session& session, std::int64_t start, std::int64_t end,
                          std::uint64_t block);
// What arrives at a bus over [start, end); no channels for an unknown bus.
Channels render_output_range(const model::Session& session, std::uint64_t bus_id, std::int64_t start,
                             std::int64_t end, std::uint64_t block);
// The main mix followed by tail chunks as long as they reach the threshold.
Channels render_mix_with_tail(const model::Session& session, std::int64_t start, std::int64_t end,
                              std::uint64_t block, std::uint64_t chunk, float threshold, std::uint64_t max_tail);
// Folds a channel set in `format` down to two channels, without normalising.
Channels fold_to_stereo(model::ChannelFormat format, const Channels& channels);

// The audio clips of one track with their clip settings, before its mixer.
Channels render_track_range(const model::Session& session, std::uint64_t track_id, std::int64_t start,
                            std::int64_t end);

// The track's sound through its inserts, without its mixer and with every
// other track silent, in the track's own channel layout. What it takes in is
// the clips, the trim and phase switch, the inserts and the lanes of
// commit_renders_lane; the fader, pan and surround panner, mute, solo, sends,
// output, the VCA master and every other lane are left out, for the track
// made of the render to keep.
Channels commit_track(const model::Session& session, std::uint64_t track_id, std::int64_t start,
                      std::int64_t end);
// The automation lanes the commit renders: those of plug-in parameters.
bool commit_renders_lane(const model::AutoParam& param);

}  // namespace wavelark::mix
