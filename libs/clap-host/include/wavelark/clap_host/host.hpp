#pragma once
// The CLAP host as the rest of the system sees it: the registry of installed
// plug-ins (scanned lazily, cached until a rescan), creation by "clap:" id and
// the descriptors built at each id's first creation.
//
// A scan first hands the paths the module cache does not hold yet to the
// probe program (plugin_scan/module_scan.hpp), which loads them in a child
// process; a module that kills the probe or stalls is left out with a
// warning, and the rest are loaded in-process. Crashes after that are not
// contained.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/plugin_desc.hpp"
#include "wavelark/plugin_host/registry.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"

namespace wavelark::clap_host {

using model::clap_host::PluginDescription;

// Folders: $HOME/.clap, /usr/lib/clap, then CLAP_PATH split at ":" (on
// Windows the two common folders and CLAP_PATH split by the PATH rule).
std::vector<std::filesystem::path> clap_search_folders();
std::vector<std::filesystem::path> find_clap_modules(std::span<const std::filesystem::path> folders);
ClapResult<std::vector<PluginDescription>> describe_clap_module(const std::filesystem::path& path);
model::PluginCategory clap_category(std::span<const std::string> features);
// Every module under the folders, rows sorted by name. At a start the scan
// cache leaves out the modules that crashed or hung in an earlier scan; a
// rescan tries them again.
std::vector<PluginDescription> scan(std::span<const std::filesystem::path> folders,
                                    plugin_scan::ScanMode mode = plugin_scan::ScanMode::Start);

// The registry's list (scanning on first use) and a fresh scan.
std::vector<PluginDescription> plugins();
std::vector<PluginDescription> rescan();

// The probe program that loads new modules in a child process, and how long
// it may take over one module. Unset: new modules load in-process.
using plugin_scan::ProbeSettings;
void set_probe(std::optional<ProbeSettings> settings);

// The part after "clap:" when the id is a CLAP id.
std::optional<std::string_view> clap_plugin_id(std::string_view id);

std::unique_ptr<dsp::PluginInstance> create_plugin(std::string_view id);
plugin_host::Loaded<ClapInstance, ClapError> load_instance(std::string_view id);
const dsp::PluginInfo* plugin_info(std::string_view id);

struct ClapParamRecord {
    clap_id id = 0;
    std::uint32_t flags = 0;
    std::string name;
    std::string module;
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
};

// The usable parameters the plug-in reports (at most 4096).
std::vector<ClapParamRecord> read_clap_params(const ClapInstance& instance);

using plugin_host::TextStore;

// The ParamInfo of one parameter under its own name, its texts kept in `store`.
dsp::ParamInfo clap_param_info(const ClapInstance& instance, const ClapParamRecord& record, TextStore& store);
// The plug-in's value of a parameter now, made valid for `param`; none when
// it gives none.
std::optional<float> clap_param_value(const ClapInstance& instance, clap_id id, const dsp::ParamInfo& param);

}  // namespace wavelark::clap_host
