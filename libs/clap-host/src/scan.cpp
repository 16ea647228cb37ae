// The CLAP scan: search folders, candidates and rows; the probe and the scan
// cache are the neutral scan's (plugin_scan/module_scan.hpp).

#include <cstdlib>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/plugin_host/scan.hpp"
#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::clap_host {

namespace fs = std::filesystem;

namespace {

// Turns CLAP modules on disk into plugin rows. Search folders yield module paths, a module is
// loaded to read its descriptors, and a descriptor becomes one row whose feature words decide its
// category. The scan itself only bundles the CLAP callbacks with the found paths and hands them to
// the format-neutral scanner, which gets describe_clap_module as the way to turn a path into rows.
struct CategoryRule {
    std::initializer_list<std::string_view> words;
    model::PluginCategory category;
};

// Order is priority: a plugin tagged both "delay" and "reverb" becomes Reverb, because that rule
// stands first, whichever way round the plugin lists them.
const CategoryRule category_rules[] = {
    {{"instrument", "synthesizer", "sampler", "drum", "drum-machine"}, model::PluginCategory::Instrument},
    {{"equalizer", "filter"}, model::PluginCategory::Eq},
    {{"compressor", "limiter", "expander", "gate", "de-esser", "transient-shaper"}, model::PluginCategory::Dynamics},
    {{"reverb"}, model::PluginCategory::Reverb},
    {{"delay"}, model::PluginCategory::Delay},
    {{"chorus", "flanger", "phaser", "tremolo"}, model::PluginCategory::Modulation},
    {{"distortion"}, model::PluginCategory::Harmonic},
    {{"pitch-shifter", "pitch-correction"}, model::PluginCategory::PitchShift},
};

}  // namespace

// Folders from CLAP_PATH follow the defaults; one named in both is listed twice here.
std::vector<fs::path> clap_search_folders() {
    std::vector<fs::path> folders = plugin_scan::default_plugin_folders(plugin_scan::PluginFormat::Clap);
    for (fs::path& p : plugin_scan::env_path_list("CLAP_PATH", plugin_scan::platform_list_rule))
        folders.push_back(std::move(p));
    return folders;
}

std::vector<fs::path> find_clap_modules(std::span<const fs::path> folders) {
    return plugin_scan::find_modules(folders, "clap");
}

// A feature must equal a whole word, ignoring ASCII case: "Limiter" gives Dynamics, "soft-limiter"
// matches nothing and falls through to Other.
model::PluginCategory clap_category(std::span<const std::string> features) {
    for (const CategoryRule& rule : category_rules)
        for (const std::string& feature : features)
            for (const std::string_view word : rule.words)
                if (base::eq_ignore_ascii_case(feature, word)) return rule.category;
    return model::PluginCategory::Other;
}

// A module that fails to load returns its error, while one that loads without descriptors gives an
// empty list, which is a success.
ClapResult<std::vector<PluginDescription>> describe_clap_module(const fs::path& path) {
    auto module = clap_load(path);
    if (!module) return base::fail(std::move(module.error()));
    std::vector<PluginDescription> rows;
    for (ClapDescriptor& d : read_clap_descriptors(**module)) {
        PluginDescription row;
        // Must come before the next line, which moves d.id away.
        row.id = "clap:" + d.id;
        row.plugin_id = std::move(d.id);
        row.name = std::move(d.name);
        row.vendor = std::move(d.vendor);
        row.version = std::move(d.version);
        row.description = std::move(d.description);
        row.features = std::move(d.features);
        row.path = path;
        // Reads row.features, since d.features has been moved from by now.
        row.category = clap_category(row.features);
        // Narrower than the Instrument category: "sampler" alone gives that category but does not
        // set this flag.
        for (const std::string& f : row.features) row.is_instrument |= base::eq_ignore_ascii_case(f, "instrument");
        rows.push_back(std::move(row));
    }
    return rows;
}

void set_probe(std::optional<ProbeSettings> settings) {
    plugin_scan::set_probe(plugin_scan::PluginFormat::Clap, std::move(settings));
}

std::vector<PluginDescription> scan(std::span<const fs::path> folders, plugin_scan::ScanMode mode) {
    const plugin_host::FormatScan format{plugin_scan::PluginFormat::Clap, {}, registry_target, &clap_module_cached,
                                         &locate_clap_binary};
    return plugin_host::scan_format<PluginDescription>(format, find_clap_modules(folders), mode, &describe_clap_module);
}

}  // namespace wavelark::clap_host
