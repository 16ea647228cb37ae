// The VST3 scan: search folders, candidates, rows.

#include <cstdlib>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/plugin_host/scan.hpp"
#include "wavelark/plugin_scan/scan.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::vst3_host {

namespace fs = std::filesystem;

namespace {

// Caps the names kept, not the pieces looked at: empty pieces do not count towards it.
constexpr std::size_t max_sub_categories = 32;

struct CategoryRule {
    std::initializer_list<std::string_view> words;
    model::PluginCategory category;
};

// The order is the priority. The rules are walked before the plug-in's own names, so
// "Fx|Delay|Reverb" becomes Reverb although Delay is written first.
const CategoryRule category_rules[] = {
    {{"filter", "eq"}, model::PluginCategory::Eq},
    {{"dynamics"}, model::PluginCategory::Dynamics},
    {{"reverb"}, model::PluginCategory::Reverb},
    {{"delay"}, model::PluginCategory::Delay},
    {{"modulation"}, model::PluginCategory::Modulation},
    {{"distortion"}, model::PluginCategory::Harmonic},
    {{"pitch shift"}, model::PluginCategory::PitchShift},
};

// Cuts at each bar, trims the pieces and drops the empty ones. "Fx| |Tools" gives "Fx" and
// "Tools"; an empty text gives no names.
std::vector<std::string> split_sub_categories(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size() && out.size() < max_sub_categories) {
        // The last piece has no bar after it, so the npos from find is cut down to the text's
        // size. For "Fx|Tools" the bars fall at 2 and 8, and start then becomes 9, past the size
        // of 8, which ends the loop.
        const std::size_t bar = std::min(text.find('|', start), text.size());
        const std::string_view piece = base::trim_unicode(text.substr(start, bar - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = bar + 1;
    }
    return out;
}

}  // namespace

// The default folders come first and those from the environment follow; a folder named in both
// appears twice in the result.
std::vector<fs::path> vst3_search_folders() {
    std::vector<fs::path> folders = plugin_scan::default_plugin_folders(plugin_scan::PluginFormat::Vst3);
    for (fs::path& p : plugin_scan::env_path_list("VST3_PATH", plugin_scan::platform_list_rule))
        folders.push_back(std::move(p));
    return folders;
}

std::vector<fs::path> find_vst3_modules(std::span<const fs::path> folders) {
    return plugin_scan::find_modules(folders, "vst3");
}

// Only the first name can make an instrument, while the rules look at every name. A name has to
// match a word as a whole, ignoring ASCII case: "EQ" matches, "Equalizer" does not.
model::PluginCategory vst3_category(std::span<const std::string> subs) {
    if (subs.empty()) return model::PluginCategory::Other;
    if (base::eq_ignore_ascii_case(subs[0], "instrument")) return model::PluginCategory::Instrument;
    for (const CategoryRule& rule : category_rules)
        for (const std::string& s : subs)
            for (const std::string_view word : rule.words)
                if (base::eq_ignore_ascii_case(s, word)) return rule.category;
    return model::PluginCategory::Other;
}

// Fails only when the module cannot be loaded. A module that loads but holds no audio class gives
// an empty list, which is a success.
Vst3Result<std::vector<PluginDescription>> describe_vst3_module(const fs::path& path) {
    auto module = get_or_load_module(path);
    if (!module) return base::fail(std::move(module.error()));
    std::vector<PluginDescription> rows;
    std::vector<std::size_t> unreadable;
    std::vector<Vst3ClassRecord> classes = read_vst3_classes((*module)->factory, &unreadable);
    // A class no call describes would be missing from the list without a word.
    for (const std::size_t i : unreadable)
        base::log_warn(registry_target, "VST3 plugin {}: the factory describes none of class {}; it is not listed",
                       base::utf8_lossy(path.string()), i);
    for (Vst3ClassRecord& c : classes) {
        // A factory may also list other classes, such as edit controllers; they get no row. The
        // comparison is exact, including case.
        if (c.category != "Audio Module Class") continue;
        PluginDescription row;
        row.class_id = class_id_text(c.class_id);
        row.id = "vst3:" + row.class_id;
        row.name = c.name.empty() ? "VST3 plugin" : std::move(c.name);
        row.vendor = std::move(c.vendor);
        row.version = std::move(c.version);
        row.sdk_version = std::move(c.sdk_version);
        row.sub_categories = split_sub_categories(c.sub_categories);
        row.path = path;
        // Needs the names split just above, because the category is worked out from the row and
        // not from the raw text.
        row.category = vst3_category(row.sub_categories);
        row.is_instrument = !row.sub_categories.empty() && base::eq_ignore_ascii_case(row.sub_categories[0], "instrument");
        rows.push_back(std::move(row));
    }
    return rows;
}

void set_probe(std::optional<ProbeSettings> settings) {
    plugin_scan::set_probe(plugin_scan::PluginFormat::Vst3, std::move(settings));
}

// The candidates are found first; the shared scan then gets them together with the callbacks that
// are particular to VST3.
std::vector<PluginDescription> scan(std::span<const fs::path> folders, plugin_scan::ScanMode mode) {
    const plugin_host::FormatScan format{plugin_scan::PluginFormat::Vst3, {"--vst3"}, registry_target, &vst3_module_cached,
                                         &locate_vst3_binary};
    return plugin_host::scan_format<PluginDescription>(format, find_vst3_modules(folders), mode, &describe_vst3_module);
}

}  // namespace wavelark::vst3_host
