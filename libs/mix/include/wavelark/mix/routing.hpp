#pragma once
// Channel routing: the speaker geometry behind each channel format and the
// gain matrix that carries audio from one channel set to another (a track
// into the main output or a bus, a send into a bus, a bus into an aux track).
//
// Every function here is pure and realtime-safe: the matrix, the speaker
// array and the scratch row are fixed-size values, nothing allocates or
// locks. Channels of a format lie in the model's speaker order
// (model::ChannelFormat::speakers), the one order of the whole system.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::mix {

inline constexpr std::size_t max_matrix_channels = 16;

// Row = source channel, column = destination channel; amplitude gains.
using GainMatrix = std::array<std::array<float, max_matrix_channels>, max_matrix_channels>;

// 0 the -3 dB law, 1 -4.5 dB, 2 -6 dB, 3 balance.
using PanLaw = std::uint8_t;

struct PanInputs {
    float pan_left = -1.0f;   // pan of source channel 0, -1 hard left .. +1 hard right
    float pan_right = 1.0f;   // pan of source channel 1
    const model::SurroundPan* surround = nullptr;  // read only
};

// One row of the speaker table, indexed by model::Speaker.
struct SpeakerGeometry {
    float azimuth;    // degrees, negative left, 180 behind
    float elevation;  // 45 for the height speakers
    float fold_left;  // gains folding the speaker into a left/right pair
    float fold_right;
};

inline constexpr float fold_half_power = 0.70710677f;

// In model::Speaker order: L R C LFE Ls Rs Lc Rc Cs Lss Rss Lrs Rrs Lw Rw
// Ltf Rtf Ltm Rtm Ltr Rtr.
inline constexpr std::array<SpeakerGeometry, 21> speaker_geometry{{
    {-30, 0, 1, 0},
    {30, 0, 0, 1},
    {0, 0, fold_half_power, fold_half_power},
    {0, 0, 0, 0},
    {-110, 0, fold_half_power, 0},
    {110, 0, 0, fold_half_power},
    {-15, 0, 1, 0},
    {15, 0, 0, 1},
    {180, 0, 0.5f, 0.5f},
    {-90, 0, fold_half_power, 0},
    {90, 0, 0, fold_half_power},
    {-150, 0, fold_half_power, 0},
    {150, 0, 0, fold_half_power},
    {-60, 0, 1, 0},
    {60, 0, 0, 1},
    {-45, 45, fold_half_power, 0},
    {45, 45, 0, fold_half_power},
    {-90, 45, fold_half_power, 0},
    {90, 45, 0, fold_half_power},
    {-135, 45, fold_half_power, 0},
    {135, 45, 0, fold_half_power},
}};

constexpr const SpeakerGeometry& geometry(model::Speaker s) {
    return speaker_geometry[static_cast<std::size_t>(s)];
}
constexpr float speaker_azimuth(model::Speaker s) { return geometry(s).azimuth; }
constexpr float speaker_elevation(model::Speaker s) { return geometry(s).elevation; }
constexpr std::pair<float, float> fold_to_stereo(model::Speaker s) {
    return {geometry(s).fold_left, geometry(s).fold_right};
}
constexpr bool is_height_speaker(model::Speaker s) { return static_cast<std::size_t>(s) >= 15; }

// The mixer's channel count of a format: the format's count, Ambisonics
// capped at 16.
std::size_t mixer_channel_count(model::ChannelFormat format);

// Fills the whole matrix for moving `source_count` buffers declared as
// `source` into `destination_count` buffers declared as `destination`.
void channel_gain_matrix(GainMatrix& matrix, model::ChannelFormat source, std::size_t source_count,
                         model::ChannelFormat destination, std::size_t destination_count,
                         const PanInputs& pans, PanLaw law);

// Adds one first-order Ambisonic encoding row (W, Y, Z, X) for a point at
// azimuth/elevation (degrees) with a spread into the source channel's row.
void encode_first_order(std::array<float, max_matrix_channels>& scratch, std::size_t destination_count,
                        GainMatrix& matrix, std::size_t source_channel, float azimuth, float elevation,
                        float spread);

// The format a set of `count` buffers is taken as when the declared format
// does not match it: Mono .. Surround71 by count, Stereo above 8.
model::ChannelFormat format_of_count(std::size_t count);

// What `count` buffers of a track declared as `declared` are taken as: the
// declared format when its mixer channel count is `count`, else the format
// of the count.
model::ChannelFormat buffer_format(model::ChannelFormat declared, std::size_t count);

// Gain 1 on the first min(n, 16) diagonal entries, 0 elsewhere.
void partial_identity_matrix(GainMatrix& matrix, std::size_t n);

// How an audio clip's `source_count` channels reach a track of more than two
// channels whose count differs, by the channels' roles (the clip's layout
// taken from its count): L and R to L and R, a mono clip to the centre (to
// both fronts at the -3 dB law where there is none), a surround clip's
// channels to their own speakers (a missing one power-panned between its
// neighbours, a missing LFE left out), every other channel silent. False,
// with the matrix left alone, where the clip's channels go one to one (each
// output reads source channel i modulo the count): mono and stereo tracks,
// equal counts, and more than 16 channels on either side.
bool clip_channel_matrix(GainMatrix& matrix, std::size_t source_count, model::ChannelFormat destination,
                         std::size_t destination_count);

}  // namespace wavelark::mix
