/*
 * Works out the gain from each source channel (row) to each destination channel (column).
 * channel_gain_matrix clears the matrix, caps both counts and then picks one route: mono by way of
 * a stereo pass, stereo, straight pass-through, ambisonic or speaker layout. The route helpers
 * fill only the cells they need, so they rely on that clearing. clip_channel_matrix sends clips
 * down the same path with fixed pans, and the format functions keep a layout in step with its
 * channel count.
 */
#include "wavelark/mix/routing.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/pan.hpp"

namespace wavelark::mix {

namespace {

using Kind = model::ChannelFormat::Kind;
using model::Speaker;

constexpr float deg_to_rad = 0.017453292f;
constexpr float pi_over_4 = 0.7853982f;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
// NaN needs its own test because clamp would hand it back; infinities clamp to the ends of the
// range.
float pan_value(float p) { return std::isnan(p) ? 0.0f : std::clamp(p, -1.0f, 1.0f); }
// Lowers only the side the pan moves away from: 0 gives (1, 1), 0.5 gives (0.5, 1) and -1 gives
// (1, 0).
std::pair<float, float> balance(float p) {
    const float v = pan_value(p);
    return {std::min(1.0f - v, 1.0f), std::min(1.0f + v, 1.0f)};
}

void clear(GainMatrix& m) {
    for (auto& row : m) row.fill(0.0f);
}

void identity(GainMatrix& m, std::size_t n) {
    for (std::size_t i = 0; i < std::min(n, max_matrix_channels); ++i) m[i][i] = 1.0f;
}

// The order separates two formats only when both are ambisonic.
bool same_format(model::ChannelFormat a, model::ChannelFormat b) {
    if (a.kind != b.kind) return false;
    return a.kind != Kind::Ambisonics || a.order == b.order;
}

// Azimuth of the panner point (x, y), from straight ahead towards the right.
float point_azimuth(float x, float y) {
    x = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    // An unusable y counts as fully in front, an unusable x as centred.
    y = std::isfinite(y) ? std::clamp(y, -1.0f, 1.0f) : 1.0f;
    // Close to the middle the angle would hang on rounding noise: a y of -1e-10 alone would point
    // straight behind.
    if (std::fabs(x) < 1e-9f && std::fabs(y) < 1e-9f) return 0.0f;
    // With x as the first argument, zero lies on the y axis and (1, 0) gives 90 degrees.
    return std::atan2(x, y) / deg_to_rad;
}

// The x of a source channel on the panner: stereo sources spread the pair.
float channel_x(const model::SurroundPan& s, std::size_t ns, std::size_t i) {
    // With s.x at 0 the pair sits at -1 and 1; at 0.5 it sits at -0.5 and 1, the right one clamped
    // from 1.5.
    const float offset = ns == 2 ? (i == 0 ? -1.0f : 1.0f) : 0.0f;
    return std::clamp(s.x + offset, -1.0f, 1.0f);
}

// Reads matrix rows 0 to 3 only, so higher-order channels add nothing. The source must have at
// least four channels, which the caller's speaker_based test ensures.
void decode_first_order(GainMatrix& m, std::span<const dsp::SpeakerPosition> speakers) {
    std::size_t n = 0;
    for (const auto& s : speakers) n += s.is_lfe ? 0 : 1;
    // Keeps the divisions below defined when the layout holds nothing but LFE.
    n = std::max<std::size_t>(n, 1);
    const float w = 1.0f / static_cast<float>(n);
    const float k = 3.0f / static_cast<float>(n);
    for (std::size_t j = 0; j < speakers.size(); ++j) {
        if (speakers[j].is_lfe) continue;
        const float az = speakers[j].azimuth * deg_to_rad;
        // Caps the elevation at 45 degrees, so the horizontal terms keep a share; at 90 degrees
        // cos(el) would remove them.
        const float el = speakers[j].elevation >= 45.0f ? pi_over_4 : speakers[j].elevation * deg_to_rad;
        m[0][j] += w;
        // Azimuth grows to the right while this component points left, hence the minus sign. With
        // five speakers besides LFE, w is 0.2 and k is 0.6, so a source encoded straight ahead as
        // (1, 0, 0, 1) reaches a speaker at azimuth 0 with gain 0.8.
        m[1][j] -= k * std::sin(az) * std::cos(el);
        m[2][j] += k * std::sin(el);
        m[3][j] += k * std::cos(az) * std::cos(el);
    }
}

void stereo_destination(GainMatrix& m, model::ChannelFormat source, std::size_t ns, const PanInputs& pans,
                        PanLaw law, bool speaker_based) {
    if (ns == 1) {
        const auto [l, r] = dsp::stereo_pan_gains(pans.pan_left, law);
        m[0][0] = l;
        m[0][1] = r;
        return;
    }
    // Each source channel has its own pan. At -1 and 1 the rows are (1, 0) and (0, 1), which
    // leaves the pair unchanged.
    if (ns == 2) {
        const auto [l0, r0] = balance(pans.pan_left);
        const auto [l1, r1] = balance(pans.pan_right);
        m[0] = {l0, r0};
        m[1] = {l1, r1};
        return;
    }
    // The same values decode_first_order would give for two speakers at -30 and 30 degrees: w is
    // 0.5, k is 1.5, 1.5 * sin(30) is 0.75 and 1.5 * cos(30) is 1.299. Row 2, the height
    // component, stays at zero.
    if (!speaker_based) {
        m[0][0] = 0.5f;
        m[0][1] = 0.5f;
        m[1][0] = 0.75f;
        m[1][1] = -0.75f;
        m[3][0] = 1.2990381f;
        m[3][1] = 1.2990381f;
        return;
    }
    const auto speakers = source.speakers();
    // Without a speaker for every channel, the first two count as left and right and the rest go
    // equally to both sides.
    if (speakers.size() != ns) {
        m[0][0] = 1.0f;
        m[1][1] = 1.0f;
        for (std::size_t i = 2; i < ns; ++i) m[i][0] = m[i][1] = fold_half_power;
        return;
    }
    for (std::size_t i = 0; i < ns; ++i) {
        const auto [l, r] = fold_to_stereo(speakers[i]);
        m[i][0] = l;
        m[i][1] = r;
    }
}

void ambisonic_destination(GainMatrix& m, model::ChannelFormat source, std::size_t ns, std::size_t nd,
                           const PanInputs& pans) {
    std::array<float, max_matrix_channels> row{};
    // Components already encoded are copied one to one; those beyond the smaller count are
    // dropped, or stay silent in the destination.
    if (source.kind == Kind::Ambisonics && ns >= 3) {
        identity(m, std::min(ns, nd));
        return;
    }
    // The surround panner takes precedence over the stereo pans. Its z of 1 means 90 degrees up,
    // and divergence is passed on as the spread that weakens the direction.
    if (pans.surround && ns <= 2) {
        const model::SurroundPan& s = *pans.surround;
        for (std::size_t i = 0; i < ns; ++i)
            encode_first_order(row, nd, m, i, point_azimuth(channel_x(s, ns, i), s.y), s.z * 90.0f, s.divergence);
        return;
    }
    if (ns >= 3) {
        const auto speakers = source.speakers();
        for (std::size_t i = 0; i < std::min(ns, speakers.size()); ++i) {
            if (speakers[i] == Speaker::LFE) continue;
            encode_first_order(row, nd, m, i, speaker_azimuth(speakers[i]), speaker_elevation(speakers[i]), 0.0f);
        }
        return;
    }
    if (ns == 1) {
        // Full pan reaches 30 degrees to either side, so a pan of 0.5 encodes at 15 degrees.
        encode_first_order(row, nd, m, 0, pan_value(pans.pan_left) * 30.0f, 0.0f, 0.0f);
        return;
    }
    encode_first_order(row, nd, m, 0, -30.0f, 0.0f, 0.0f);
    encode_first_order(row, nd, m, 1, 30.0f, 0.0f, 0.0f);
}

void speaker_destination(GainMatrix& m, model::ChannelFormat source, std::size_t ns,
                         model::ChannelFormat destination, std::size_t nd, const PanInputs& pans, PanLaw law,
                         bool speaker_based) {
    const auto dest_speakers = destination.speakers();
    if (dest_speakers.size() != nd) {
        identity(m, std::min(ns, nd));
        return;
    }
    std::array<dsp::SpeakerPosition, max_matrix_channels> layout{};
    // max_matrix_channels stands for "not found", since a valid index is below it. The first
    // speaker of each kind wins.
    std::size_t left = max_matrix_channels, right = max_matrix_channels, lfe = max_matrix_channels;
    for (std::size_t j = 0; j < nd; ++j) {
        const Speaker s = dest_speakers[j];
        layout[j] = {speaker_azimuth(s), speaker_elevation(s), s == Speaker::LFE};
        if (s == Speaker::L && left == max_matrix_channels) left = j;
        if (s == Speaker::R && right == max_matrix_channels) right = j;
        if (s == Speaker::LFE && lfe == max_matrix_channels) lfe = j;
    }
    const std::span<const dsp::SpeakerPosition> speakers(layout.data(), nd);
    const bool has_pair = left < max_matrix_channels && right < max_matrix_channels;

    if (ns >= 3 && !speaker_based) {
        decode_first_order(m, speakers);
        return;
    }
    if (ns >= 3) {
        const auto src_speakers = source.speakers();
        if (src_speakers.size() != ns) {
            identity(m, std::min(ns, nd));
            return;
        }
        std::array<float, max_matrix_channels> gains{};
        for (std::size_t i = 0; i < ns; ++i) {
            const Speaker s = src_speakers[i];
            const auto at = std::find(dest_speakers.begin(), dest_speakers.end(), s);
            // A speaker present on both sides keeps its signal at unity. Only channels without a
            // counterpart are spread over the layout, except LFE, which is dropped.
            if (at != dest_speakers.end()) {
                m[i][static_cast<std::size_t>(at - dest_speakers.begin())] = 1.0f;
                continue;
            }
            if (s == Speaker::LFE) continue;
            gains.fill(0.0f);
            dsp::surround_power_gains(speakers, speaker_azimuth(s), speaker_elevation(s), gains);
            for (std::size_t j = 0; j < nd; ++j) m[i][j] = gains[j];
        }
        return;
    }
    if (pans.surround) {
        const model::SurroundPan& s = *pans.surround;
        std::array<float, max_matrix_channels> gains{};
        for (std::size_t i = 0; i < ns; ++i) {
            gains.fill(0.0f);
            const dsp::SurroundPosition position{channel_x(s, ns, i), s.y, s.z, s.divergence, s.center / 100.0f};
            dsp::surround_pan_gains(speakers, position, gains);
            for (std::size_t j = 0; j < nd; ++j) m[i][j] += gains[j];
            // The LFE send comes on top of the panned gains and is capped at volume_max_db.
            // Dividing by ns makes each channel of a stereo source send half, so identical
            // channels together reach the level set.
            if (lfe < max_matrix_channels && !base::is_silent(s.lfe_db))
                m[i][lfe] += base::db_gain(std::min(s.lfe_db, model::volume_max_db)) / static_cast<float>(ns);
        }
        return;
    }
    // Without a surround panner the pans need both L and R; if either is absent, the matrix stays
    // at zero.
    if (!has_pair) return;
    if (ns == 1) {
        const auto [l, r] = dsp::stereo_pan_gains(pans.pan_left, law);
        m[0][left] = l;
        m[0][right] = r;
        return;
    }
    const auto [l0, r0] = balance(pans.pan_left);
    const auto [l1, r1] = balance(pans.pan_right);
    m[0][left] = l0;
    m[0][right] = r0;
    m[1][left] = l1;
    m[1][right] = r1;
}

}  // namespace

model::ChannelFormat format_of_count(std::size_t count) {
    return count == 0 ? model::ChannelFormat::of(model::ChannelFormat::Kind::Mono)
                      : model::ChannelFormat::from_channel_count(count);
}

// The declared format holds only while its capped channel count equals the real one; otherwise the
// count decides.
model::ChannelFormat buffer_format(model::ChannelFormat declared, std::size_t count) {
    return mixer_channel_count(declared) == count ? declared : format_of_count(count);
}

std::size_t mixer_channel_count(model::ChannelFormat format) {
    return std::min<std::size_t>(format.channel_count(), max_matrix_channels);
}

void channel_gain_matrix(GainMatrix& m, model::ChannelFormat source, std::size_t source_count,
                         model::ChannelFormat destination, std::size_t destination_count, const PanInputs& pans,
                         PanLaw law) {
    // Must come first: the early return relies on it for silence, and encode_first_order and
    // decode_first_order add to what is there.
    clear(m);
    const std::size_t ns = std::min(source_count, max_matrix_channels);
    const std::size_t nd = std::min(destination_count, max_matrix_channels);
    if (ns == 0 || nd == 0) return;
    // Averages the two sides of a stereo result, so pans still count. A stereo source panned to -1
    // and 1 gives 0.5 per channel, and the ambisonic side component cancels as 0.75 - 0.75.
    if (nd == 1) {
        GainMatrix stereo;
        channel_gain_matrix(stereo, source, ns, model::ChannelFormat::stereo(), 2, pans, law);
        for (std::size_t i = 0; i < ns; ++i) m[i][0] = (stereo[i][0] + stereo[i][1]) * 0.5f;
        return;
    }
    // Decoding reads four components, so an ambisonic source with fewer channels is not decoded.
    const bool speaker_based = !(source.kind == Kind::Ambisonics && ns >= 4);
    const bool ambisonic_destination_format = destination.kind == Kind::Ambisonics;
    if (nd == 2 && !ambisonic_destination_format) {
        stereo_destination(m, source, ns, pans, law, speaker_based);
        return;
    }
    // Equal layouts of three or more channels skip all panning, including the surround panner.
    if (same_format(source, destination) && ns >= 3 && ns == nd) {
        identity(m, ns);
        return;
    }
    if (ambisonic_destination_format) {
        ambisonic_destination(m, source, ns, nd, pans);
        return;
    }
    speaker_destination(m, source, ns, destination, nd, pans, law, speaker_based);
}

// Adds one source's direction to its matrix row; `row` is scratch that holds the four coefficients
// afterwards. Azimuth 30 with no elevation or spread gives 1, -0.5, 0 and 0.866. A spread of 1
// leaves only the first, which has no direction.
void encode_first_order(std::array<float, max_matrix_channels>& row, std::size_t destination_count,
                        GainMatrix& matrix, std::size_t source_channel, float azimuth, float elevation,
                        float spread) {
    const float az = finite_or_zero(azimuth) * deg_to_rad;
    const float el = finite_or_zero(elevation) * deg_to_rad;
    const float g = 1.0f - std::clamp(finite_or_zero(spread), 0.0f, 1.0f);
    row.fill(0.0f);
    row[0] = 1.0f;
    row[1] = -std::sin(az) * std::cos(el) * g;
    row[2] = std::sin(el) * g;
    row[3] = std::cos(az) * std::cos(el) * g;
    if (source_channel >= max_matrix_channels) return;
    const std::size_t nd = std::min(destination_count, max_matrix_channels);
    for (std::size_t j = 0; j < nd; ++j) matrix[source_channel][j] += row[j];
}

void partial_identity_matrix(GainMatrix& matrix, std::size_t n) {
    clear(matrix);
    identity(matrix, n);
}

// Returns true only when it has filled the matrix. False leaves the matrix as it was, so the
// caller must not read it then.
bool clip_channel_matrix(GainMatrix& matrix, std::size_t source_count, model::ChannelFormat destination,
                         std::size_t destination_count) {
    const std::size_t ns = source_count, nd = destination_count;
    if (nd <= 2 || ns == 0 || ns == nd || ns > max_matrix_channels || nd > max_matrix_channels) return false;
    // A mono clip goes whole to the centre speaker if the layout has one; otherwise
    // channel_gain_matrix places it with pan 0.
    if (ns == 1) {
        const auto speakers = destination.speakers();
        const auto centre = std::find(speakers.begin(), speakers.end(), Speaker::C);
        if (speakers.size() == nd && centre != speakers.end()) {
            partial_identity_matrix(matrix, 0);
            matrix[0][static_cast<std::size_t>(centre - speakers.begin())] = 1.0f;
            return true;
        }
    }
    // A clip has no panner of its own: it sits where its layout puts it.
    const PanInputs pans{ns == 1 ? 0.0f : -1.0f, 1.0f, nullptr};
    // The law of 0 matters only for mono, because balance takes none.
    channel_gain_matrix(matrix, format_of_count(ns), ns, destination, nd, pans, 0);
    return true;
}

}  // namespace wavelark::mix
