// Creation by id, the registry's bookkeeping and the parameter descriptors.

#include "wavelark/clap_host/host.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "wavelark/base/text.hpp"
#include "wavelark/clap_host/processor.hpp"
#include "wavelark/plugin_host/registry.hpp"

namespace wavelark::clap_host {

namespace {

// Caps the count a plug-in reports: records at index 4096 and above are not read.
constexpr std::uint32_t max_params = 4096;

// Tells whether a double survives the narrowing to float. NaN and the infinities fail isfinite;
// 1e39 is finite as a double but lies above the largest float, about 3.4e38, so it fails the
// second test.
bool finite_f32(double v) {
    return std::isfinite(v) && std::abs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

// The bytes of a fixed text field up to its first NUL, invalid UTF-8 replaced.
std::string field_text(const char* field, std::size_t size) {
    // strnlen stops at size, so a field that the plug-in filled without a terminator is not read
    // past its end.
    return base::utf8_lossy(std::string_view(field, strnlen(field, size)));
}

using ClapRegistry = plugin_host::FormatRegistry<PluginDescription>;

// Never destroyed, like the module cache: its descriptors may be read until
// the process ends.
ClapRegistry& registry() {
    // The static local is initialised once, even when several threads arrive together. The search
    // folders are worked out inside the callback, so a later scan sees folders that have changed
    // since the first.
    static ClapRegistry* r = new ClapRegistry([](plugin_scan::ScanMode mode) {
        const auto folders = clap_search_folders();
        return scan(folders, mode);
    });
    return *r;
}

// A module path of slashes alone ("/", the root) names no module.
std::string_view module_path(const ClapParamRecord& record) {
    // The result is a view into record.module and must not outlive the record. "/Osc/Env/" gives
    // "Osc/Env", while "//" gives an empty view.
    std::string_view module = record.module;
    while (module.starts_with('/')) module.remove_prefix(1);
    while (module.ends_with('/')) module.remove_suffix(1);
    return module;
}

// The parameters a CLAP plug-in shows: neither hidden nor read-only, each
// under its own name, and at the value a new instance has.
void add_shown_params(const ClapInstance& instance, TextStore& store, std::vector<dsp::ParamInfo>& params) {
    // Holds the record behind each entry of params, index for index. The pairing needs params to
    // be empty on entry.
    std::vector<ClapParamRecord> shown;
    for (ClapParamRecord& record : read_clap_params(instance)) {
        if (record.flags & (CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY)) continue;
        params.push_back(clap_param_info(instance, record, store));
        // The record is moved last because clap_param_info still reads it one line earlier.
        shown.push_back(std::move(record));
    }
    // Frameworks fill the module with a symbol ("att" beside "Attack"), so
    // the name stands alone; only a name two parameters share keeps its
    // module path, to tell them apart.
    std::unordered_map<std::string_view, int> uses;
    // The counting ends before a name is changed. With two parameters called "Gain" the count
    // stays 2 while the loop below renames them, so both get their module path and not just one.
    for (const dsp::ParamInfo& p : params) ++uses[p.name];
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string_view module = module_path(shown[i]);
        // A parameter without a name of its own keeps the "Param <id>" text from clap_param_info,
        // which its id already tells apart.
        if (uses[params[i].name] > 1 && !module.empty() && !shown[i].name.empty())
            params[i].name = store.keep(std::string(module) + "/" + shown[i].name);
        // The value comes back clamped to the range in params[i], so it can be compared with the
        // default directly. initial_value is left alone when the two agree or when the plug-in
        // gives no usable value.
        if (const auto v = clap_param_value(instance, shown[i].id, params[i]); v && *v != params[i].default_value)
            params[i].initial_value = *v;
    }
}

}  // namespace

std::vector<PluginDescription> plugins() { return registry().plugins(); }
std::vector<PluginDescription> rescan() { return registry().rescan(); }

// Strips the "clap:" prefix: "clap:a.b" gives "a.b", while "a.b" and a bare "clap:" give nothing.
// The result views the caller's text and lives no longer than it. CLAP takes plug-in ids as C
// strings, where an embedded NUL would cut the id short, so such an id is refused.
std::optional<std::string_view> clap_plugin_id(std::string_view id) {
    if (!id.starts_with("clap:")) return std::nullopt;
    const std::string_view rest = id.substr(5);
    if (rest.empty() || rest.find('\0') != std::string_view::npos) return std::nullopt;
    return rest;
}

// The registry gets the full id and the creation callback uses the stripped one. That callback
// holds references to locals of this function, so it may run only during the load call.
plugin_host::Loaded<ClapInstance, ClapError> load_instance(std::string_view id) {
    const auto p = clap_plugin_id(id);
    if (!p) return base::fail(ClapError{ClapError::NoPlugin{std::string(id)}});
    return registry().load<ClapInstance>(
        id,
        [&](const PluginDescription& row) -> ClapResult<std::unique_ptr<ClapInstance>> {
            auto module = clap_load(row.path);
            // A module that fails to load ends the attempt with the loader's own error; otherwise
            // ownership of the module passes on to the new instance.
            if (!module) return base::fail(std::move(module.error()));
            return create_clap_instance(std::move(*module), *p);
        },
        &add_shown_params, ClapError::create(*p, "failed before"), ClapError{ClapError::NoPlugin{std::string(id)}});
}

// An id of another format gives null before create_or_log is reached, so it is not treated as a
// failed creation.
std::unique_ptr<dsp::PluginInstance> create_plugin(std::string_view id) {
    if (!clap_plugin_id(id)) return nullptr;
    return plugin_host::create_or_log(log_target, [&] { return ClapProcessor::create(id); });
}

const dsp::PluginInfo* plugin_info(std::string_view id) {
    if (!clap_plugin_id(id)) return nullptr;
    return registry().info(id, &load_instance);
}

// Reads the records in the plug-in's order but leaves out those it cannot use, so a place in the
// result is not the plug-in's parameter index. Callers must go by the id. A plug-in without a
// complete params extension gives an empty list.
std::vector<ClapParamRecord> read_clap_params(const ClapInstance& instance) {
    std::vector<ClapParamRecord> out;
    const clap_plugin_params* ext = instance.params;
    if (!ext || !ext->count || !ext->get_info) return out;
    const std::uint32_t n = std::min(ext->count(instance.plugin), max_params);
    for (std::uint32_t i = 0; i < n; ++i) {
        ::clap_param_info info{};
        if (!ext->get_info(instance.plugin, i, &info)) continue;
        // Bounds that a 32-bit value cannot hold would break ParamInfo's range.
        if (info.max_value < info.min_value || !finite_f32(info.min_value) || !finite_f32(info.max_value)) continue;
        ClapParamRecord record;
        record.id = info.id;
        record.flags = info.flags;
        record.name = field_text(info.name, sizeof info.name);
        record.module = field_text(info.module, sizeof info.module);
        record.min = info.min_value;
        record.max = info.max_value;
        // std::clamp would let NaN through, so a default that is not finite becomes the minimum.
        // In a range of 0 to 1, a default of 1.5 becomes 1. The bounds test above ensures min <=
        // max, which std::clamp requires.
        record.default_value =
            std::isfinite(info.default_value) ? std::clamp(info.default_value, info.min_value, info.max_value) : info.min_value;
        out.push_back(std::move(record));
    }
    return out;
}

// Gives nothing when the plug-in cannot answer or answers with NaN or infinity, so callers keep
// the value they had. A reading outside the parameter's range is pulled to the nearest bound.
std::optional<float> clap_param_value(const ClapInstance& instance, clap_id id, const dsp::ParamInfo& param) {
    const clap_plugin_params* ext = instance.params;
    double v = 0.0;
    if (!ext || !ext->get_value || !ext->get_value(instance.plugin, id, &v) || !std::isfinite(v)) return std::nullopt;
    return param.clamp(static_cast<float>(v));
}

dsp::ParamInfo clap_param_info(const ClapInstance& instance, const ClapParamRecord& record, TextStore& store) {
    dsp::ParamInfo info;
    // The numeric id is stored as decimal text, so id 42 becomes "42".
    info.id = store.keep(std::to_string(record.id));
    info.name = store.keep(record.name.empty() ? "Param " + std::to_string(record.id) : record.name);
    info.min = static_cast<float>(record.min);
    info.max = static_cast<float>(record.max);
    info.default_value = static_cast<float>(record.default_value);
    info.taper = dsp::ParamTaper::Linear;
    const bool stepped = (record.flags & CLAP_PARAM_IS_STEPPED) != 0;
    const bool is_enum = (record.flags & CLAP_PARAM_IS_ENUM) != 0;
    // Stepped parameters that start at 0 get special kinds. A range of 0 to 1 is a toggle, unless
    // the enum flag sends it on to become a choice with two labels. Ranges from 0 to 1 up to 0 to
    // 128 are choices, and 0 to 129 or 1 to 4 stay plain numbers.
    if (stepped && info.min == 0.0f && !is_enum && info.max == 1.0f) {
        info.unit = dsp::ParamKind::Toggle;
    } else if (stepped && info.min == 0.0f && info.max >= 1.0f && info.max <= 128.0f) {
        info.unit = dsp::ParamKind::Choice;
        auto& labels = store.lists.emplace_back();
        // The cast drops a fraction, so a maximum of 3.7 gives labels for 0 to 3.
        const auto top = static_cast<int>(info.max);
        const clap_plugin_params* ext = instance.params;
        for (int v = 0; v <= top; ++v) {
            // Cleared for each value, so text from the previous one cannot show up again when the
            // plug-in writes nothing.
            char buffer[128] = {};
            std::string label;
            if (ext && ext->value_to_text &&
                ext->value_to_text(instance.plugin, record.id, static_cast<double>(v), buffer, sizeof buffer))
                label = field_text(buffer, sizeof buffer);
            // There must be one label per value, because a label's index is the value it stands
            // for. A missing text is therefore replaced by the number and not skipped.
            if (label.empty()) label = std::to_string(v);
            labels.push_back(store.keep(std::move(label)));
        }
        info.choices = labels;
    } else {
        info.unit = dsp::ParamKind::None;
    }
    return info;
}

}  // namespace wavelark::clap_host
