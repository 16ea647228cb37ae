#pragma once
// The format-neutral half of a scan: which candidate modules are probed in a
// child process, which are left out because an earlier scan saw them crash
// or hang, the scan cache that remembers it, and the progress a scan
// reports. Each format keeps only its ABI calls: loading and describing
// one module, and the texts of its errors.
//
// A module that crashes or hangs in its entry would take the program (and an
// unsaved session) with it. So a scan hands the modules not loaded yet to
// the probe program first, which loads them in a child process; one that
// kills the probe or stalls is left out, and the rest load in-process.
//
// The scan cache keeps, per format and module path, the module file's size
// and modification time and what the scan found (loaded, failed, crashed,
// hung), in a small JSON file in the settings folder that each scan rewrites
// atomically. At a start, a module recorded as crashed or hung and not
// changed since is left out without being probed (so a hanging module costs
// the probe's wait once, not at every start), and one recorded as loaded
// skips the probe. The user's rescan probes every module again.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/log.hpp"
#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::plugin_scan {

// ---- The probe ----

// How long a probe may take over one module unless told: 30 s, or the whole
// seconds $WAVELARK_PROBE_SECONDS names (tests that hold a probe in a module
// make the bound outlast their own wait).
inline constexpr const char* probe_seconds_variable = "WAVELARK_PROBE_SECONDS";
std::chrono::milliseconds default_probe_timeout();

// The probe program that loads new modules in a child process, and how long
// it may take over one module. Unset: new modules load in-process.
struct ProbeSettings {
    std::filesystem::path program;
    std::chrono::milliseconds timeout = default_probe_timeout();
};

// The probe a format's scans use (none: new modules load in-process).
void set_probe(PluginFormat format, std::optional<ProbeSettings> settings);
std::optional<ProbeSettings> probe_of(PluginFormat format);

// The probe's reports go to this descriptor ("begin N", "end N" lines), so
// that what a module prints cannot be taken for a report.
inline constexpr int probe_report_fd = 3;

// The probe program's loop: `load` loads and reads module i; returns the exit status.
int run_probe(std::span<const std::filesystem::path> paths, const std::function<void(const std::filesystem::path&)>& load);

enum class ProbeOutcome { Crashed, Hung };

// The program is ending: the probes running now are killed, no probe starts
// after this, and a scan in progress returns at once, loading no further
// module and blaming none of the modules it did not finish.
void end_scans();
// Scans run again after end_scans (a host that starts over, as tests do).
void resume_scans();
bool scans_ended();

// In the probe process, before any module loads: the probe ends with the
// program that started it (a module that hangs would keep it for good).
// False when that program is gone already.
bool end_probe_with_program();

// Runs the probe program (its arguments first, then the paths) again after
// each module that stopped it, and answers the modules that crashed or hung.
// `cleared` hears of each module the probe loaded and left, while the probe
// goes on with the next. `log_target` names the format's registry in the
// warning when the probe cannot start.
std::vector<std::pair<std::size_t, ProbeOutcome>> probe_modules(const ProbeSettings& settings,
                                                                std::span<const std::string> leading_args,
                                                                std::span<const std::filesystem::path> paths,
                                                                const std::function<void(std::size_t)>& cleared,
                                                                std::string_view log_target);

// ---- The scan cache ----

enum class ScanOutcome { Loaded, Failed, Crashed, Hung };

// Where the scan cache lives (the program sets a file in its settings
// folder); none, the default, keeps nothing. The file is read on the first
// scan after this.
void set_scan_cache_file(std::optional<std::filesystem::path> file);
inline constexpr std::string_view scan_cache_name = "plugin-scan-cache.json";

// The cache also keeps the name of every plug-in id a scan listed (at most
// 4096), kept when its module goes: a session naming a plug-in that is no
// longer installed shows its name rather than its id. Without a cache file
// nothing is kept.
void remember_plugin_names(std::span<const std::pair<std::string, std::string>> id_and_name);
std::optional<std::string> remembered_plugin_name(std::string_view id);

// ---- One scan ----

// What a format gives the neutral scan. Every callback gets the candidate's index.
struct ModuleScan {
    PluginFormat format = PluginFormat::Clap;
    std::span<const std::filesystem::path> candidates;
    ScanMode mode = ScanMode::Start;
    std::optional<ProbeSettings> probe;   // the format's, from probe_of
    std::vector<std::string> probe_args;  // before the paths, e.g. "--vst3"
    std::string_view log_target;          // the format's registry, for the probe's own warnings
    // The module is already loaded in this process (no probe, no cache).
    std::function<bool(std::size_t)> loaded;
    // The file whose size and modification time stand for the module (a
    // bundle's binary), or the path itself.
    std::function<std::filesystem::path(std::size_t)> stamp_file;
    // Loads and describes the module in-process; whether it loaded.
    std::function<bool(std::size_t)> describe;
    // The module is left out; the message says why (the format logs it as
    // its load error).
    std::function<void(std::size_t, std::string_view)> left_out;
};

// Probes, describes or leaves out each candidate once, in path order as far
// as the probe allows, records the outcomes in the scan cache and reports
// progress.
void scan_modules(const ModuleScan& scan);

// The rows of the described modules, in candidate order, each id once (the
// earlier row stays, silently), sorted by name. A module that did not load
// is logged at WARN under `log_target` with its error's text; a module left
// out (no result) was logged by `left_out`. `Result` is the format's
// Result<std::vector<Row>, Error>.
template <class Row, class Result>
std::vector<Row> gather_rows(std::vector<std::optional<Result>>& described, std::string_view log_target) {
    std::vector<Row> rows;
    std::set<std::string, std::less<>> ids;
    for (auto& result : described) {
        if (!result) continue;
        if (!*result) {
            base::log_warn(log_target, "{}", result->error().message());
            continue;
        }
        for (Row& row : **result)
            if (ids.insert(row.id).second) rows.push_back(std::move(row));
    }
    sort_by_name(rows, [](const Row& r) -> const std::string& { return r.name; });
    std::vector<std::pair<std::string, std::string>> names;
    names.reserve(rows.size());
    for (const Row& row : rows) names.emplace_back(row.id, row.name);
    remember_plugin_names(names);
    return rows;
}

// The progress of the scan running now, for the status line.
struct ScanProgress {
    bool running = false;
    PluginFormat format = PluginFormat::Clap;
    std::size_t done = 0;
    std::size_t total = 0;
};
ScanProgress scan_progress();

}  // namespace wavelark::plugin_scan
