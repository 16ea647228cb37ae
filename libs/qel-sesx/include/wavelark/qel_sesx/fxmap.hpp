#pragma once
// The effect map: an Audition effect component turned into built-in
// plug-in inserts, with the values set, report notes and whether Audition's
// values were taken over exactly. Everything here is pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/session.hpp"

namespace wavelark::qel_sesx {

struct ParamValue {
    std::string name;
    float value = 0;

    friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

struct PlannedInsert {
    std::vector<ParamValue> params;
    std::string plugin;
    bool bypassed = false;

    friend bool operator==(const PlannedInsert&, const PlannedInsert&) = default;
};

struct ReportNote {
    std::string thai;
    std::string english;

    friend bool operator==(const ReportNote&, const ReportNote&) = default;
};

struct EffectMapping {
    std::vector<PlannedInsert> inserts;
    std::string summary;
    std::vector<ReportNote> notes;
    bool as_is = false;

    friend bool operator==(const EffectMapping&, const EffectMapping&) = default;
};

// Bytes 1..7 of the header Audition writes in front of its plug-in states.
// No state written by Audition was at hand, so this run of bytes is a
// stand-in: real states of these kinds are not recognised (and so are
// reported as not read) until it is replaced by the bytes of such a state.
inline constexpr std::array<std::uint8_t, 7> plugin_state_signature = {'T', 'V', 'R', 'N', 'S', 'I', 'G'};

// Shared operations.
void with_param(PlannedInsert& insert, std::string_view id, double value);
PlannedInsert gain_insert(double gain_db);
void with_note(EffectMapping& mapping, const ReportNote& note);
void prepend_insert(EffectMapping& mapping, PlannedInsert insert);
// Lenient base64: characters outside the alphabet are skipped, the first
// "=" ends the data, at most `limit` bytes come out.
std::vector<std::uint8_t> decode_preset_chunk(std::string_view text, std::size_t limit);

// The component id trimmed of white space with its ASCII letters lowered.
std::string normalized_effect_id(std::string_view component_id);
// The first parameter with `index`, when it has a finite value.
std::optional<double> param_value(const SesxComponent& component, std::int64_t index);

std::optional<EffectMapping> map_effect(const SesxComponent& component, double sample_rate, bool on_track);

// Graphic equalizer band centres.
inline constexpr std::array<double, 10> graphic_eq_10_bands = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
inline constexpr std::array<double, 30> graphic_eq_30_bands = {
    25,   31.5, 40,   50,   63,   80,   100,  125,  160,   200,   250,   315,   400,   500,   630,
    800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

EffectMapping map_graphic_eq(const SesxComponent& component, std::span<const double> bands);

struct TransferPoint {
    double in = 0;
    double out = 0;

    friend bool operator==(const TransferPoint&, const TransferPoint&) = default;
};
std::optional<std::vector<TransferPoint>> read_distortion_graph(std::span<const std::uint8_t> bytes, std::size_t start,
                                                                double range);
std::optional<EffectMapping> map_distortion(std::span<const std::uint8_t> bytes);
std::optional<EffectMapping> map_single_band_compressor(std::span<const std::uint8_t> state);
std::optional<EffectMapping> map_one_channel_amplify(const SesxComponent& component);
bool allows_audition_tail(const SesxComponent& component);

// Readers and predicates.
struct AmplifyReading {
    double gain_db = 0;
    bool certain = false;
    std::string summary;

    friend bool operator==(const AmplifyReading&, const AmplifyReading&) = default;
};
std::optional<std::vector<std::uint8_t>> read_plugin_state(const SesxComponent& component);
std::optional<AmplifyReading> read_amplify(const SesxComponent& component);
std::string time_text(double value);
ReportNote clip_bypass_note(const ReportNote& note);
bool is_hard_limiter(const SesxComponent& component);
std::optional<ReportNote> unmapped_effect_note(std::string_view component_id, std::string_view name);
bool level_confirmed(const SesxComponent& component);
bool is_one_channel_amplify(const SesxComponent& component);
bool is_master_tail_effect(const SesxComponent& component);
void keyframes_within(std::vector<std::pair<std::int64_t, double>>& out,
                      std::span<const std::pair<std::int64_t, double>> source, const SesxClip& clip, std::int64_t end);

// Limiter and compressors.
EffectMapping map_hard_limiter(const SesxComponent& component, bool lookahead);
std::optional<EffectMapping> map_tube_compressor(std::span<const std::uint8_t> state);
std::optional<EffectMapping> map_multiband_compressor(std::span<const std::uint8_t> state);
std::optional<EffectMapping> map_deesser(std::span<const std::uint8_t> state);

// Dynamics. Points of the Dynamics Processing graph, in dB.
std::vector<GraphPoint> read_graph_points(const SesxComponent& component, int count);
// Each active band as "threshold dB ratio:1".
std::vector<std::string> band_texts(std::span<const std::pair<double, double>> bands);
std::optional<EffectMapping> map_dynamics_processing(const SesxComponent& component);
std::optional<EffectMapping> map_dynamics(std::span<const std::uint8_t> state);

// Reverbs.
struct WetLookup {
    double start_ms = 0;
    double level_db = 0;
    std::uint8_t filter_kind = 0;

    friend bool operator==(const WetLookup&, const WetLookup&) = default;
};
struct ReverbFilters {
    double low_cut = 0;
    double damping = 0;
};
std::optional<WetLookup> convolution_wet_lookup(std::uint32_t impulse, double room_size, double damping_lf,
                                                double damping_hf, bool on_track);
std::optional<ReverbFilters> convolution_filters(std::uint8_t kind, double damping_lf, double damping_hf);
std::optional<EffectMapping> map_reverb(const SesxComponent& component);
std::optional<EffectMapping> map_convolution_reverb(std::span<const std::uint8_t> state, bool on_track);

// Delays.
std::optional<EffectMapping> map_analog_delay(std::span<const std::uint8_t> state);
std::optional<EffectMapping> map_echo(const SesxComponent& component);
std::optional<EffectMapping> map_delay(const SesxComponent& component);

// Equalizers.
struct Bell {
    double freq = 0;
    double gain = 0;
    double q = 0;
};
struct BellFit {
    bool fitted = true;
    std::size_t count = 0;
};
BellFit fit_bells(std::vector<Bell> bells, PlannedInsert& insert);
EffectMapping map_parametric_eq(const SesxComponent& component, double sample_rate);
EffectMapping map_notch_filter(const SesxComponent& component, double sample_rate);

// Pitch and noise.
std::optional<EffectMapping> map_pitch_shifter(const SesxComponent& component);
std::optional<EffectMapping> map_denoise(std::span<const std::uint8_t> state);

}  // namespace wavelark::qel_sesx
