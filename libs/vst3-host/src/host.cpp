// The registry, creation by id and the descriptors.

#include "wavelark/vst3_host/host.hpp"

#include <cmath>
#include <limits>

#include "wavelark/plugin_host/processor.hpp"
#include "wavelark/plugin_host/registry.hpp"

namespace wavelark::vst3_host {

namespace {

// Turns a textual plug-in id into a live instance or its descriptor. An id is parsed to a class
// id, matched to a row of a process-wide registry filled by scanning, and the row's path gives the
// module from which create_vst3_instance builds the object. The registry calls add_shown_params on
// a loaded instance to fill in its parameter list. This cap bounds how many parameters are read
// from one controller, whatever count it reports.
constexpr std::int32_t max_params = 4096;

using Vst3Registry = plugin_host::FormatRegistry<PluginDescription>;

// Never destroyed, like the module list: its descriptors may be read until
// the process ends.
Vst3Registry& registry() {
    // The folders are looked up inside the callback, so each scan sees the search paths as they
    // are at that moment.
    static Vst3Registry* r = new Vst3Registry([](plugin_scan::ScanMode mode) {
        const auto folders = vst3_search_folders();
        return scan(folders, mode);
    });
    return *r;
}

// The parameters shown, each at the value a new instance's controller has
// (which may not be the default it declares).
void add_shown_params(const Vst3Instance& instance, TextStore& store, std::vector<dsp::ParamInfo>& params) {
    vst3::IEditController* controller = instance.controller.get();
    for (const Vst3ParamRecord& record : read_vst3_params(controller))
        if (vst3_param_shown(record)) params.push_back(vst3_param_info(controller, record, store));
    // The ids are kept index for index with params, as the value lookup below takes the two lists
    // side by side.
    std::vector<vst3::ParamID> ids;
    for (const dsp::ParamInfo& p : params) ids.push_back(plugin_host::parse_param_id(p.id));
    const std::vector<float> values =
        vst3_initial_values(controller, params, ids, vst3_value_mappings(controller, params, ids));
    // The loop is bounded by both lists, so a shorter list of values leaves the remaining
    // parameters without an initial value.
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i)
        if (values[i] != params[i].default_value) params[i].initial_value = values[i];
}

// Gives -1 for a character that is not a hex digit, which callers must test before combining two
// digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<PluginDescription> plugins() { return registry().plugins(); }
std::vector<PluginDescription> rescan() { return registry().rescan(); }

std::optional<ClassId> parse_vst3_id(std::string_view id) {
    // The length is 5 characters of prefix plus 32 hex digits, two for each of the 16 bytes.
    if (id.size() != 37 || !id.starts_with("vst3:")) return std::nullopt;
    ClassId out{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte i comes from characters 5 + 2i and 6 + 2i. For i = 1 these are 7 and 8, and the
        // digits "3F" there give 3 * 16 + 15 = 63.
        const int hi = hex_digit(id[5 + 2 * i]);
        const int lo = hex_digit(id[6 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

plugin_host::Loaded<Vst3Instance, Vst3Error> load_instance(std::string_view id) {
    const auto cid = parse_vst3_id(id);
    if (!cid) return base::fail(Vst3Error{Vst3Error::NoPlugin{std::string(id)}});
    return registry().load<Vst3Instance>(
        id,
        [&](const PluginDescription& row) -> Vst3Result<std::unique_ptr<Vst3Instance>> {
            // The error of a failed module load is passed on unchanged, so the caller sees the
            // reason the loader gave.
            auto module = get_or_load_module(row.path);
            if (!module) return base::fail(std::move(module.error()));
            return create_vst3_instance(std::move(*module), *cid);
        },
        &add_shown_params, Vst3Error::create(id, "failed before"), Vst3Error{Vst3Error::NoPlugin{std::string(id)}});
}

std::unique_ptr<dsp::PluginInstance> create_plugin(std::string_view id) {
    // An id of another form is turned away here with null, before create_or_log is reached.
    if (!parse_vst3_id(id)) return nullptr;
    return plugin_host::create_or_log(log_target, [&] { return Vst3Processor::create(id); });
}

const dsp::PluginInfo* plugin_info(std::string_view id) {
    if (!parse_vst3_id(id)) return nullptr;
    return registry().info(id, &load_instance);
}

std::vector<Vst3ParamRecord> read_vst3_params(vst3::IEditController* controller) {
    std::vector<Vst3ParamRecord> out;
    if (!controller) return out;
    // A negative count becomes 0 and a huge one max_params, so a faulty plug-in cannot make the
    // loop run on.
    const std::int32_t n = std::min(std::max(controller->getParameterCount(), 0), max_params);
    for (std::int32_t i = 0; i < n; ++i) {
        vst3::ParameterInfo info{};
        // An unreadable entry is skipped, so a record's place in the result may differ from the
        // controller's index. Records are to be matched by id.
        if (controller->getParameterInfo(i, info) != vst3::kResultOk) continue;
        Vst3ParamRecord r;
        r.id = info.id;
        r.title = utf16_text(info.title);
        r.units = utf16_text(info.units);
        // The finite test comes first because clamp would let a NaN through; such a default
        // becomes 0.
        r.default_normalized = std::isfinite(info.defaultNormalizedValue) ? std::clamp(info.defaultNormalizedValue, 0.0, 1.0) : 0.0;
        r.step_count = std::max(info.stepCount, 0);
        r.flags = info.flags;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace wavelark::vst3_host
