#pragma once
// A format's scan over its candidate modules, written once: the neutral
// scan (plugin_scan/module_scan.hpp) probes, describes or leaves out each
// candidate, and the rows are gathered in candidate order and sorted by
// name. The format gives what only it knows: whether a module is loaded
// already, where its binary is, and how one module is described.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "wavelark/base/log.hpp"
#include "wavelark/plugin_host/host_error.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"

namespace wavelark::plugin_host {

struct FormatScan {
    plugin_scan::PluginFormat format = plugin_scan::PluginFormat::Clap;
    std::vector<std::string> probe_args;  // before the paths, e.g. "--vst3"
    std::string_view log_target;          // the format's registry
    std::function<bool(const std::filesystem::path&)> loaded;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> binary;
};

// `describe(path)` loads and describes one module in-process: the format's
// Result of its rows. A module left out is logged as its load error.
template <class Row, class Describe>
std::vector<Row> scan_format(const FormatScan& format, std::span<const std::filesystem::path> candidates,
                             plugin_scan::ScanMode mode, Describe describe) {
    using Described = std::invoke_result_t<Describe&, const std::filesystem::path&>;
    // One result per candidate, filled in any order, gathered in path order.
    std::vector<std::optional<Described>> described(candidates.size());
    plugin_scan::ModuleScan scan;
    scan.format = format.format;
    scan.candidates = candidates;
    scan.mode = mode;
    scan.probe = plugin_scan::probe_of(format.format);
    scan.probe_args = format.probe_args;
    scan.log_target = format.log_target;
    scan.loaded = [&](std::size_t i) { return format.loaded(candidates[i]); };
    scan.stamp_file = [&](std::size_t i) { return format.binary(candidates[i]).value_or(candidates[i]); };
    scan.describe = [&](std::size_t i) {
        described[i] = describe(candidates[i]);
        return described[i]->has_value();
    };
    scan.left_out = [&](std::size_t i, std::string_view why) {
        base::log_warn(format.log_target, "{}",
                       host_error::message(format.format, host_error::load(candidates[i], std::string(why))));
    };
    plugin_scan::scan_modules(scan);
    return plugin_scan::gather_rows<Row>(described, format.log_target);
}

}  // namespace wavelark::plugin_host
