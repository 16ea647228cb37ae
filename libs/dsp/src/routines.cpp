/*
 * Converts rates, times and decibels into bounded values for per-sample code, and keeps plugin
 * parameter values that are looked up by id.
 */
#include "wavelark/dsp/routines.hpp"

#include <algorithm>
#include <numbers>

#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp {

float sanitize_sample_rate(float rate) {
    // A rate under 1000 is replaced by the default, not raised to 1000, while one that is too high
    // is only capped.
    if (!std::isfinite(rate) || rate < 1000.0f) return default_sample_rate;
    return std::min(rate, 1536000.0f);
}

float time_constant_coef(float seconds, float rate) {
    float t = seconds * rate;
    if (!std::isfinite(t)) t = 0.0f;
    t = std::max(t, 0.0f);
    // The coefficient is the share kept per sample: 0.01 s at 48000 gives t = 480 and about
    // 0.9979. The zero branch also keeps -1 / t from dividing by zero.
    return t < 0.001f ? 0.0f : std::exp(-1.0f / t);
}

float db_to_gain(float db) { return base::db_to_gain_capped(db, base::overflow_cap_db); }

float dc_blocker_coef(float corner_hz, float rate) {
    return std::exp(-2.0f * std::numbers::pi_v<float> * corner_hz / rate);
}

ParamValues::ParamValues(std::span<const ParamInfo> params) : infos(params) {
    values.reserve(params.size());
    for (const ParamInfo& p : params) values.push_back(p.default_value);
}

int ParamValues::index_of(std::string_view id) const {
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].id == id) return static_cast<int>(i);
    return -1;
}

std::optional<float> ParamValues::lookup(std::string_view id) const {
    const int i = index_of(id);
    if (i < 0 || static_cast<std::size_t>(i) >= values.size()) return std::nullopt;
    return values[static_cast<std::size_t>(i)];
}

bool set_param_value(ParamValues& values, std::string_view id, float value) {
    const int i = values.index_of(id);
    if (i < 0 || static_cast<std::size_t>(i) >= values.values.size()) return false;
    const auto index = static_cast<std::size_t>(i);
    // Writes through here pass the parameter's own clamp; an unknown id changes nothing and
    // returns false.
    values.values[index] = values.infos[index].clamp(value);
    return true;
}

}  // namespace wavelark::dsp
