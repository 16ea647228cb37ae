/*
 * Turns plugin and parameter descriptions into display text and JSON, and holds the sample data
 * handed to plugins. Formatting first passes a value through the parameter's clamp, so the text
 * shows the value the parameter would really take. The JSON builders nest: a plugin's object
 * contains one object per parameter, with enums written through the text tables. The sample source
 * is separate from these; it takes ownership of its channels once and then hands out read-only
 * views of them.
 */
#include "wavelark/dsp/plugin.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/base/level.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp {

namespace {

// Indexed by the enum's numeric value, so the order here must follow PluginCategory; an insertion
// in one needs the same insertion in the other.
constexpr std::string_view category_texts[] = {
    "Eq", "Dynamics", "PitchShift", "Reverb", "Delay", "Modulation",
    "Harmonic", "Dither", "Instrument", "Restoration", "Other",
};

// Indexed by ParamKind's numeric value, so the order must follow that enum.
constexpr std::string_view kind_texts[] = {
    "None", "Db", "Hz", "Ms", "Percent", "Ratio", "Semitones", "Cents", "Seconds", "Toggle", "Choice",
};

// Fixed-point text with exactly `decimals` digits, rounded from the exact
// binary value (ties to even), as to_chars does.
std::string fixed_text(float value, int decimals) {
    // to_chars writes no terminator, so the string is built from the end pointer. The largest
    // float has 39 integer digits, which leaves room for the sign, the point and the few decimals
    // used here.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string_view category_text(PluginCategory category) {
    const auto i = static_cast<std::size_t>(category);
    // A value past the table's end gets the fallback text and does not read out of bounds.
    return i < std::size(category_texts) ? category_texts[i] : "Other";
}

std::string_view kind_text(ParamKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(kind_texts) ? kind_texts[i] : "None";
}

std::string_view taper_text(ParamTaper taper) { return taper == ParamTaper::Log ? "Log" : "Linear"; }

std::string shortest_f32_text(float value) {
    char buf[128];
    // Without a precision, to_chars gives the fewest digits that read back as the same float, so
    // 0.1f becomes "0.1"; the fixed format rules out an exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

float ParamInfo::clamp(float value) const {
    // NaN must go first, since it compares false with both bounds and would pass through
    // std::clamp. Infinities need no special case and land on min or max.
    float v = std::isnan(value) ? default_value : value;
    v = std::clamp(v, min, max);
    // Rounding can leave the range when a bound is not whole, hence the second clamp: with max
    // 2.5, a value of 2.5 rounds to 3 and returns to 2.5.
    if (is_stepped(unit)) v = std::clamp(std::round(v), min, max);
    return v;
}

std::string ParamInfo::format_value(float value) const {
    const float v = clamp(value);
    switch (unit) {
        case ParamKind::None: return fixed_text(v, 2);
        // A parameter's scale ends at -96 dB, not at silence_db.
        case ParamKind::Db:
            // The threshold sits just above the -96 end, so -95.95 already shows as silence while
            // -95.8 prints "-95.8 dB".
            return v <= -95.9f ? std::string(base::silent_level_text(base::LevelStyle::Decimal)) + " dB" : fixed_text(v, 1) + " dB";
        // 440 prints as "440.0 Hz" and 1500 as "1.50 kHz".
        case ParamKind::Hz: return v < 1000.0f ? fixed_text(v, 1) + " Hz" : fixed_text(v / 1000.0f, 2) + " kHz";
        case ParamKind::Ms: return fixed_text(v, 1) + " ms";
        case ParamKind::Percent: return fixed_text(v, 0) + "%";
        case ParamKind::Ratio: return fixed_text(v, 1) + ":1";
        case ParamKind::Semitones: return fixed_text(v, 0) + " st";
        case ParamKind::Cents: return fixed_text(v, 0) + " ct";
        case ParamKind::Seconds: return fixed_text(v, 2) + " s";
        case ParamKind::Toggle: return v >= 0.5f ? "On" : "Off";
        case ParamKind::Choice: {
            const auto index = base::trunc_to_unsigned<std::size_t>(v);
            // An index with no matching choice falls back to the plain number.
            if (index < choices.size()) return std::string(choices[index]);
            return shortest_f32_text(v);
        }
    }
    return fixed_text(v, 2);
}

// Linear search where the first match wins. The result points at the element inside params, not at
// a copy, and is null for an unknown id.
const ParamInfo* PluginInfo::param(std::string_view param_id) const {
    for (const ParamInfo& p : params)
        if (p.id == param_id) return &p;
    return nullptr;
}

nlohmann::json param_info_json(const ParamInfo& info) {
    // Created as an array up front, so a parameter without choices yields [] and not null.
    nlohmann::json choices = nlohmann::json::array();
    for (std::string_view c : info.choices) choices.push_back(std::string(c));
    nlohmann::json j = nlohmann::json::object();
    j["id"] = std::string(info.id);
    j["name"] = std::string(info.name);
    // Floats widen to double in the JSON, so 0.1f is written as 0.10000000149011612.
    j["min"] = info.min;
    j["max"] = info.max;
    j["default"] = info.default_value;
    j["unit"] = std::string(kind_text(info.unit));
    j["taper"] = std::string(taper_text(info.taper));
    j["choices"] = std::move(choices);
    return j;
}

nlohmann::json plugin_info_json(const PluginInfo& info) {
    nlohmann::json params = nlohmann::json::array();
    for (const ParamInfo& p : info.params) params.push_back(param_info_json(p));
    nlohmann::json j = nlohmann::json::object();
    j["id"] = std::string(info.id);
    j["name"] = std::string(info.name);
    j["category"] = std::string(category_text(info.category));
    j["instrument"] = info.is_instrument;
    j["params"] = std::move(params);
    return j;
}

SampleSource::SampleSource(std::vector<std::vector<float>> channels, std::uint32_t sample_rate)
    : rate_(sample_rate) {
    // The vectors move into shared storage before any span is taken. Moving the shared pointer
    // into owner_ afterwards leaves them where they are, so the spans stay valid for as long as
    // owner_ holds them.
    auto owned = std::make_shared<const std::vector<std::vector<float>>>(std::move(channels));
    channels_.reserve(owned->size());
    for (const auto& c : *owned) channels_.emplace_back(c);
    owner_ = std::move(owned);
}

std::optional<std::span<const float>> SampleSource::channel(std::size_t index) const {
    // An index out of range gives nullopt, which stays distinct from a channel that exists but is
    // empty.
    if (index >= channels_.size()) return std::nullopt;
    return channels_[index];
}

std::size_t SampleSource::frames() const {
    if (channels_.empty()) return 0;
    std::size_t n = channels_.front().size();
    // The shortest channel sets the count, so a frame index below it is valid in every channel:
    // lengths 100, 90 and 120 give 90.
    for (const auto& c : channels_) n = std::min(n, c.size());
    return n;
}

}  // namespace wavelark::dsp
