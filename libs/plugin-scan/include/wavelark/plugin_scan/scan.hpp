#pragma once
// What the plug-in formats share when they look for modules: the folder lists
// taken from the environment, the bounded walk that collects module paths,
// the path rules (extension, stem, component order) and the name order of
// the lists they return.
//
// The walk is bounded three ways so that a folder of links back to its own
// parent, or a disk full of files, cannot stall a scan: depth 8 below each
// search folder, one budget of 100000 directory entries per scan and at most
// 4096 candidates.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/text.hpp"

namespace wavelark::plugin_scan {

inline constexpr std::size_t max_candidates = 4096;
inline constexpr std::size_t entry_budget = 100000;
inline constexpr int max_depth = 8;

// How a list variable (CLAP_PATH, VST3_PATH) is split into folders.
enum class PathListRule {
    Posix,    // at each ":"
    Windows,  // at each ";" outside double quotes; the quotes are removed
};

// The entries of a path list, empty entries skipped.
std::vector<std::filesystem::path> split_path_list(std::string_view value, PathListRule rule);

// The entries of the environment variable `name`, none when it is unset.
std::vector<std::filesystem::path> env_path_list(const char* name, PathListRule rule);

// The platform's own rule for path lists.
#ifdef _WIN32
inline constexpr PathListRule platform_list_rule = PathListRule::Windows;
#else
inline constexpr PathListRule platform_list_rule = PathListRule::Posix;
#endif

enum class PluginFormat { Clap, Vst3 };

// "CLAP" or "VST3", as the format's messages name it.
constexpr std::string_view format_name(PluginFormat format) { return format == PluginFormat::Clap ? "CLAP" : "VST3"; }

enum class ScanMode {
    Start,   // the first list of a process: the scan cache decides what is left out
    Rescan,  // the user's rescan: every module not loaded yet is probed again
};

// Replaces the built-in default folders of every format when it is set, by
// the platform's list rule; set but empty means no default folders. Tests set
// it so that a scan never sees the plug-ins installed on the machine.
inline constexpr const char* default_paths_variable = "WAVELARK_PLUGIN_DEFAULT_PATHS";

// The folders a format is looked for in before its own list variable
// (CLAP_PATH, VST3_PATH): on Linux $HOME/.clap and /usr/lib/clap, or
// $HOME/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3; on Windows the common
// and the per-user program folders. WAVELARK_PLUGIN_DEFAULT_PATHS replaces them.
std::vector<std::filesystem::path> default_plugin_folders(PluginFormat format);

// The text after the last "." of the last component, provided that "." is not
// the component's first character; empty otherwise (".." has none).
std::string path_extension(const std::filesystem::path& path);
// The last component without its extension.
std::string path_stem(const std::filesystem::path& path);
// The extension is valid UTF-8 and equals `word`, ASCII letters without case.
bool has_extension(const std::filesystem::path& path, std::string_view word);

// Component by component, each compared by its bytes; a prefix comes first.
// Repeated separators and "." components make no difference.
int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);
inline bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    return compare_paths(a, b) < 0;
}

// The module paths (files or bundle folders with the extension `word`) under
// the folders, sorted by path, without duplicates, at most 4096. A folder that
// itself has the extension is taken as it is; a bundle is not entered.
std::vector<std::filesystem::path> find_modules(std::span<const std::filesystem::path> folders,
                                                std::string_view word);

// Sorts rows by their name lower-cased by the full Unicode rules
// (base::unicode_lower), byte by byte, equal names keeping their order.
// `name` gives a row's name.
template <class Row, class Name>
void sort_by_name(std::vector<Row>& rows, Name name) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(base::unicode_lower(name(rows[i])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
    rows = std::move(sorted);
}

}  // namespace wavelark::plugin_scan
