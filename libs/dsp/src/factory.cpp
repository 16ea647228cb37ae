/*
 * Turns a plug-in id into a running processor by joining two tables: the catalogue, which
 * describes the plug-in, and the list of makers here, which builds it. Creation needs a hit in
 * both, and the catalogue row found is handed to the maker. The availability query makes the same
 * two lookups without building anything.
 */
#include "wavelark/dsp/factory.hpp"

#include "builtin.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::dsp {

namespace {

struct MakerRow {
    std::string_view id;
    detail::Maker make;
};

// The processors this build has, one per catalogue id; an id missing here
// would be reported as not available.
constexpr MakerRow makers[] = {
    {"eq_1band", &detail::make_eq_1band},
    {"eq_7band", &detail::make_eq_7band},
    {"compressor", &detail::make_compressor},
    {"expander_gate", &detail::make_expander_gate},
    {"de_esser", &detail::make_de_esser},
    {"maximizer", &detail::make_maximizer},
    {"channel_strip", &detail::make_channel_strip},
    {"room_reverb", &detail::make_room_reverb},
    {"plate_reverb", &detail::make_plate_reverb},
    {"mod_delay", &detail::make_mod_delay},
    {"chorus", &detail::make_chorus},
    {"flanger", &detail::make_flanger},
    {"phaser", &detail::make_phaser},
    {"pitch_shifter", &detail::make_pitch_shifter},
    {"time_shift", &detail::make_time_shift},
    {"qel_echo", &detail::make_echo},
    {"saturator", &detail::make_saturator},
    {"lofi", &detail::make_lofi},
    {"rectifier", &detail::make_rectifier},
    {"gain", &detail::make_gain},
    {"trim", &detail::make_trim},
    {"invert", &detail::make_invert},
    {"dc_offset_removal", &detail::make_dc_offset_removal},
    {"signal_generator", &detail::make_signal_generator},
    {"dither", &detail::make_dither},
    {"qel_distortion", &detail::make_distortion},
    {"qel_balance", &detail::make_stereo_balance},
    {"qel_noise_reduction", &detail::make_noise_reduction},
    {"qel_dehum", &detail::make_dehum},
    {"subtractive_synth", &detail::make_subtractive_synth},
    {"drum_synth", &detail::make_drum_synth},
    {"sampler", &detail::make_sampler},
};

// A linear scan that returns null when no row matches; callers must test the result before calling
// it.
detail::Maker maker_for(std::string_view id) {
    for (const MakerRow& m : makers)
        if (m.id == id) return m.make;
    return nullptr;
}

}  // namespace

// There are three outcomes: an id outside the catalogue succeeds with a null pointer, a catalogued
// id without a maker is an error, and otherwise the new instance is returned.
base::Result<std::unique_ptr<PluginInstance>> create_builtin_plugin(std::string_view id) {
    // Turns away impossible ids before any lookup. The bounds fit the table, from "gain" at 4
    // characters to "qel_noise_reduction" at 19, so a shorter or longer id needs them widened.
    if (id.size() < 4 || id.size() > 19) return nullptr;
    const PluginInfo* row = builtin_plugin_info(id);
    if (row == nullptr) return nullptr;
    const detail::Maker make = maker_for(id);
    if (make == nullptr) return base::fail(std::string("built-in plug-in not available: ") + std::string(id));
    return make(*row);
}

bool builtin_plugin_available(std::string_view id) {
    return builtin_plugin_info(id) != nullptr && maker_for(id) != nullptr;
}

}  // namespace wavelark::dsp
