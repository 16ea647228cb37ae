// Parameter descriptors, value mappings and initial values.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "wavelark/base/text.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::vst3_host {

namespace {

// Turns a controller's raw parameter records into descriptors, then picks for each one a mapping
// between normalised and plain values, and reads the starting values through that mapping. The
// order matters: a mapping is chosen from the unit and range its descriptor ended up with, and the
// initial values need both. Descriptors, ids and mappings are paired by index, so the lists must
// keep the same order. Each stage also works without a controller, falling back to generic ranges,
// labels or defaults.
bool finite_f32(double v) {
    return std::isfinite(v) && std::abs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

struct UnitWord {
    std::string_view word;
    dsp::ParamKind kind;
};

const UnitWord unit_words[] = {
    {"%", dsp::ParamKind::Percent},     {"db", dsp::ParamKind::Db},          {"hz", dsp::ParamKind::Hz},
    {"ms", dsp::ParamKind::Ms},         {"s", dsp::ParamKind::Seconds},      {"sec", dsp::ParamKind::Seconds},
    {"secs", dsp::ParamKind::Seconds},  {"seconds", dsp::ParamKind::Seconds}, {"st", dsp::ParamKind::Semitones},
    {"semi", dsp::ParamKind::Semitones}, {"semitones", dsp::ParamKind::Semitones}, {"ct", dsp::ParamKind::Cents},
    {"cent", dsp::ParamKind::Cents},    {"cents", dsp::ParamKind::Cents},
};

// The whole word must match after trimming and lowercasing, so " Hz " gives Hz, while an unlisted
// unit gives None.
dsp::ParamKind unit_of(std::string_view units) {
    const std::string lower = base::ascii_lower(base::trim_unicode(units));
    for (const UnitWord& u : unit_words)
        if (lower == u.word) return u.kind;
    return dsp::ParamKind::None;
}

}  // namespace

// Yields the first plain value when the two ends are whole and exactly as far apart as there are
// steps. With 4 steps, ends of 1 and 5 give 1, while ends of 0 and 1 give nothing. Only the ends
// are asked for, not the values between them.
std::optional<double> whole_steps_from(vst3::IEditController* controller, vst3::ParamID id, std::int32_t steps) {
    if (!controller || steps <= 0) return std::nullopt;
    const double lo = controller->normalizedParamToPlain(id, 0.0);
    const double hi = controller->normalizedParamToPlain(id, 1.0);
    if (!finite_f32(lo) || !finite_f32(hi)) return std::nullopt;
    const bool whole = std::abs(lo - std::round(lo)) < 1e-6 && std::abs(hi - lo - steps) < 1e-6;
    // A choice's labels go by value, from 0 up to at most 128.
    if (!whole || std::round(lo) < 0.0 || std::round(hi) > 128.0) return std::nullopt;
    return std::round(lo);
}

bool vst3_param_shown(const Vst3ParamRecord& record) {
    using PI = vst3::ParameterInfo;
    // One of these flags is enough to leave the parameter out.
    return (record.flags & (PI::kIsReadOnly | PI::kIsHidden | PI::kIsBypass)) == 0;
}

dsp::ParamInfo vst3_param_info(vst3::IEditController* controller, const Vst3ParamRecord& r, TextStore& store) {
    dsp::ParamInfo p;
    p.id = store.keep(std::to_string(r.id));
    p.name = store.keep(r.title.empty() ? "Param " + std::to_string(r.id) : r.title);
    p.taper = dsp::ParamTaper::Linear;
    if (r.step_count == 1) {
        p.unit = dsp::ParamKind::Toggle;
        p.min = 0.0f;
        p.max = 1.0f;
        p.default_value = static_cast<float>(std::round(r.default_normalized));
        return p;
    }
    // The count is of steps, not of values: 4 steps make 5 choices. Above 128 steps the parameter
    // is treated as continuous below.
    if (r.step_count >= 2 && r.step_count <= 128) {
        // The plug-in's own values where they are whole numbers one apart
        // (a divisor of 1 to 5 is stored, shown and automated as 1 to 5, as
        // the plug-in's state and its other builds have it); else the step.
        const double first = whole_steps_from(controller, r.id, r.step_count).value_or(0.0);
        p.unit = dsp::ParamKind::Choice;
        p.min = static_cast<float>(first);
        p.max = static_cast<float>(first + r.step_count);
        // With a first value of 1, 4 steps and a normalised default of 0.5, this is 1 + round(2) =
        // 3.
        p.default_value = static_cast<float>(first + std::round(r.default_normalized * r.step_count));
        // Labels are by value: the values below the first keep their number.
        auto& labels = store.lists.emplace_back();
        // For a first value of 1 this adds "0", so that value 1 finds its label at index 1.
        for (int v = 0; v < static_cast<int>(first); ++v) labels.push_back(store.keep(std::to_string(v)));
        for (std::int32_t s = 0; s <= r.step_count; ++s) {
            const double n = std::clamp(static_cast<double>(s) / r.step_count, 0.0, 1.0);
            vst3::String128 text{};
            std::string label;
            if (controller && controller->getParamStringByValue(r.id, n, text) == vst3::kResultOk) label = utf16_text(text);
            // A step without a text from the controller is labelled with its plain value, so the
            // list never has a gap.
            labels.push_back(store.keep(label.empty() ? std::to_string(static_cast<int>(first) + s) : std::move(label)));
        }
        p.choices = labels;
        return p;
    }
    p.unit = unit_of(r.units);
    // NaN stands for a missing controller and fails the range test below.
    const double lo = controller ? controller->normalizedParamToPlain(r.id, 0.0) : std::nan("");
    const double hi = controller ? controller->normalizedParamToPlain(r.id, 1.0) : std::nan("");
    // The ends are compared again as floats, since two close doubles can narrow to the same float
    // and leave an empty range.
    if (controller && std::isfinite(lo) && std::isfinite(hi) && hi > lo && finite_f32(lo) && finite_f32(hi) &&
        static_cast<float>(hi) > static_cast<float>(lo)) {
        p.min = static_cast<float>(lo);
        p.max = static_cast<float>(hi);
        const double d = controller->normalizedParamToPlain(r.id, std::clamp(r.default_normalized, 0.0, 1.0));
        p.default_value = std::isfinite(d) ? std::clamp(static_cast<float>(d), p.min, p.max) : p.min;
        const double mid = controller->normalizedParamToPlain(r.id, 0.5);
        const double geo = std::sqrt(lo * hi);
        // A range counts as logarithmic when its midpoint lies near the geometric mean and away
        // from the arithmetic one. For 20 to 20000 these are about 632 and 10010, so a midpoint of
        // 632 gives Log. In a narrow range such as 100 to 101 the two means nearly coincide, and
        // the second test keeps it linear.
        if (lo > 0 && std::isfinite(mid) && std::abs(mid - geo) <= 0.01 * geo &&
            std::abs(mid - (lo + hi) * 0.5) > 0.01 * (hi - lo))
            p.taper = dsp::ParamTaper::Log;
    } else {
        p.min = 0.0f;
        p.max = 1.0f;
        p.default_value = static_cast<float>(r.default_normalized);
    }
    return p;
}

Vst3ValueMapping vst3_value_mapping(vst3::IEditController* controller, const dsp::ParamInfo& p, vst3::ParamID id) {
    // A range of 1 to 5 gives 4 steps starting at 1. The floor of 1 keeps later divisions by the
    // step count away from zero.
    if (dsp::is_stepped(p.unit))
        return {Vst3ValueMapping::Kind::Stepped, std::max<double>(static_cast<double>(p.max) - p.min, 1.0), p.min};
    if (controller) {
        const float lo = static_cast<float>(controller->normalizedParamToPlain(id, 0.0));
        const float hi = static_cast<float>(controller->normalizedParamToPlain(id, 1.0));
        // The controller converts values only if its ends agree with the descriptor's, which may
        // have fallen back to 0 to 1. The tolerance grows with the value, about 0.02 at 20000, but
        // does not shrink below 1e-6 near zero.
        if (std::isfinite(lo) && std::isfinite(hi) && std::abs(lo - p.min) <= std::max(std::abs(p.min), 1.0f) * 1e-6f &&
            std::abs(hi - p.max) <= std::max(std::abs(p.max), 1.0f) * 1e-6f)
            return {Vst3ValueMapping::Kind::Controller, 0.0};
    }
    return {Vst3ValueMapping::Kind::Linear, 0.0};
}

std::vector<Vst3ValueMapping> vst3_value_mappings(vst3::IEditController* controller, std::span<const dsp::ParamInfo> params,
                                                  std::span<const vst3::ParamID> ids) {
    std::vector<Vst3ValueMapping> out;
    // Stops at the shorter list, so the result can be shorter than the parameters.
    for (std::size_t i = 0; i < params.size() && i < ids.size(); ++i)
        out.push_back(vst3_value_mapping(controller, params[i], ids[i]));
    return out;
}

std::vector<float> vst3_initial_values(vst3::IEditController* controller, std::span<const dsp::ParamInfo> params,
                                       std::span<const vst3::ParamID> ids, std::span<const Vst3ValueMapping> mappings) {
    std::vector<float> out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const dsp::ParamInfo& p = params[i];
        double v = p.default_value;
        // NaN marks a value that cannot be read, which leaves the descriptor's default in place.
        const double n = controller && i < ids.size() ? controller->getParamNormalized(ids[i]) : std::nan("");
        if (std::isfinite(n) && i < mappings.size()) {
            const double plain = vst3_to_plain(controller, p, ids[i], mappings[i], std::clamp(n, 0.0, 1.0));
            if (std::isfinite(plain)) v = plain;
        }
        // Added for every parameter, mapped or not, so indices stay in line with the descriptors.
        out.push_back(p.clamp(static_cast<float>(v)));
    }
    return out;
}

}  // namespace wavelark::vst3_host
