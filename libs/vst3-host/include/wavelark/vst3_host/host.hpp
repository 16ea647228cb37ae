#pragma once
// The VST3 host as the rest of the system sees it: the registry of installed
// classes (scanned lazily, cached until a rescan), creation by "vst3:" id
// and the descriptors built at each id's first creation.
//
// As with CLAP, a scan first hands the module paths not loaded yet to the
// probe program, so a module that crashes or stalls in its entry is left out
// with a warning instead of taking the program down.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/plugin_desc.hpp"
#include "wavelark/plugin_host/registry.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"
#include "wavelark/vst3_host/ffi.hpp"
#include "wavelark/vst3_host/processor.hpp"

namespace wavelark::vst3_host {

using model::vst3_host::PluginDescription;

// $HOME/.vst3, /usr/lib/vst3, /usr/local/lib/vst3, then VST3_PATH split at
// ":" (on Windows the two common folders and VST3_PATH by the PATH rule).
std::vector<std::filesystem::path> vst3_search_folders();
std::vector<std::filesystem::path> find_vst3_modules(std::span<const std::filesystem::path> folders);
Vst3Result<std::vector<PluginDescription>> describe_vst3_module(const std::filesystem::path& path);
model::PluginCategory vst3_category(std::span<const std::string> sub_categories);
// Every module under the folders, rows sorted by name; the scan cache as in
// the CLAP scan.
std::vector<PluginDescription> scan(std::span<const std::filesystem::path> folders,
                                    plugin_scan::ScanMode mode = plugin_scan::ScanMode::Start);

std::vector<PluginDescription> plugins();
std::vector<PluginDescription> rescan();

// The probe program (run with "--vst3") that loads new modules in a child
// process during a scan. Unset: new modules load in-process.
using plugin_scan::ProbeSettings;
void set_probe(std::optional<ProbeSettings> settings);

std::optional<ClassId> parse_vst3_id(std::string_view id);

std::unique_ptr<dsp::PluginInstance> create_plugin(std::string_view id);
plugin_host::Loaded<Vst3Instance, Vst3Error> load_instance(std::string_view id);
const dsp::PluginInfo* plugin_info(std::string_view id);

// The controller's parameter records (at most 4096).
std::vector<Vst3ParamRecord> read_vst3_params(vst3::IEditController* controller);

using plugin_host::TextStore;

dsp::ParamInfo vst3_param_info(vst3::IEditController* controller, const Vst3ParamRecord& record, TextStore& store);
// The plug-in's value at step 0 when its `steps` steps are whole numbers one
// apart (normalizedParamToPlain of 0 and 1); none otherwise.
std::optional<double> whole_steps_from(vst3::IEditController* controller, vst3::ParamID id, std::int32_t steps);

}  // namespace wavelark::vst3_host
