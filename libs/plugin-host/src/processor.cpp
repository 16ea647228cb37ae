/*
 * Converts between the text ids of descriptors and the numeric ids and values a processor works
 * with, and merges reported parameter changes for an editor. Lookups go by position: a parameter's
 * index in the descriptor is also its index in `param_ids_` and `values_`.
 */
#include "wavelark/plugin_host/processor.hpp"

#include <algorithm>
#include <charconv>

namespace wavelark::plugin_host {

std::uint32_t parse_param_id(std::string_view id) {
    if (id.starts_with('+')) id.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    // The whole text must be used up: "1x" stops early and "4294967296" overflows, so both are
    // invalid.
    if (id.empty() || ec != std::errc() || end != id.data() + id.size()) return invalid_param_id;
    return value;
}

void add_param_change(std::vector<dsp::ParamChange>& changes, std::string_view param_id, dsp::ParamChange::Kind kind,
                      float value) {
    using Kind = dsp::ParamChange::Kind;
    // The search runs from the newest entry and stops at this parameter's latest one. After value
    // 0.2 and a gesture end, value 0.5 is appended, so it stays behind the gesture; straight after
    // 0.2 it would overwrite it.
    if (kind == Kind::Value)
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->param_id != param_id) continue;
            if (it->kind != Kind::Value) break;
            it->value = value;
            return;
        }
    changes.push_back({std::string(param_id), kind == Kind::Value ? value : 0.0f, kind});
}

std::vector<std::pair<std::string, float>> param_values(std::span<const dsp::ParamChange> changes) {
    std::vector<std::pair<std::string, float>> out;
    for (const dsp::ParamChange& c : changes) {
        if (c.kind != dsp::ParamChange::Kind::Value) continue;
        const auto found = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == c.param_id; });
        if (found != out.end()) found->second = c.value;
        else out.emplace_back(c.param_id, c.value);
    }
    return out;
}

// Keeps a pointer to the descriptor, which must outlive the processor.
HostedProcessor::HostedProcessor(const dsp::PluginInfo& info) : info_(&info) {
    param_ids_.reserve(info.params.size());
    values_.reserve(info.params.size());
    for (const dsp::ParamInfo& p : info.params) {
        param_ids_.push_back(parse_param_id(p.id));
        values_.push_back(p.default_value);
    }
}

std::optional<std::size_t> HostedProcessor::index_of(std::string_view param_id) const {
    for (std::size_t i = 0; i < info_->params.size(); ++i)
        if (info_->params[i].id == param_id) return i;
    return std::nullopt;
}

std::optional<float> HostedProcessor::param(std::string_view param_id) const {
    const auto index = index_of(param_id);
    if (!index || *index >= values_.size()) return std::nullopt;
    return values_[*index];
}

}  // namespace wavelark::plugin_host
