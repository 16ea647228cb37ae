#pragma once
// What the model needs to know of plug-ins to describe them in results: the
// category byte, a built-in plug-in's parameter rows, and the entries of the
// CLAP and VST3 plug-in lists. The signal-processing and hosting libraries
// fill these; the model only turns them into values (report.hpp).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark::model {

enum class PluginCategory : std::uint8_t {
    Eq,
    Dynamics,
    PitchShift,
    Reverb,
    Delay,
    Modulation,
    Harmonic,
    Dither,
    Instrument,
    Restoration,
    Other,
};

enum class ParamKind : std::uint8_t { None, Db, Hz, Ms, Percent, Ratio, Semitones, Cents, Seconds, Toggle, Choice };

enum class ParamTaper : std::uint8_t { Linear, Log };

// One parameter row of a built-in plug-in.
struct ParamInfo {
    std::string id;
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;  // `default` in values
    ParamKind unit = ParamKind::None;
    ParamTaper taper = ParamTaper::Linear;
    std::vector<std::string> choices;

    friend bool operator==(const ParamInfo&, const ParamInfo&) = default;
};

namespace clap_host {

// One entry of the CLAP plug-in list.
struct PluginDescription {
    std::string id;  // "clap:" and the plug-in's own id
    std::string plugin_id;
    std::string name;
    std::string vendor;
    std::string version;
    std::string description;
    std::vector<std::string> features;
    PluginCategory category = PluginCategory::Other;
    bool is_instrument = false;
    std::filesystem::path path;

    friend bool operator==(const PluginDescription&, const PluginDescription&) = default;
};

}  // namespace clap_host

namespace vst3_host {

// One entry of the VST3 plug-in list.
struct PluginDescription {
    std::string id;  // "vst3:" and the class id in hexadecimal
    std::string class_id;
    std::string name;
    std::string vendor;
    std::string version;
    std::string sdk_version;
    std::vector<std::string> sub_categories;
    PluginCategory category = PluginCategory::Other;
    bool is_instrument = false;
    std::filesystem::path path;

    friend bool operator==(const PluginDescription&, const PluginDescription&) = default;
};

}  // namespace vst3_host

}  // namespace wavelark::model
