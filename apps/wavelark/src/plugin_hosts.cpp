#include "wavelark/shell/plugin_hosts.hpp"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "wavelark/au_host/au_host.hpp"
#include "wavelark/clap_host/crash_note.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::shell {

namespace {

// A rescan is the user's word that a plug-in held back after a crash may be tried again.
std::vector<model::clap_host::PluginDescription> clap_list(bool rescan) {
    if (rescan) clap_host::release_held_plugins();
    return rescan ? clap_host::rescan() : clap_host::plugins();
}

std::vector<model::vst3_host::PluginDescription> vst3_list(bool rescan) {
    if (rescan) clap_host::release_held_plugins();
    return rescan ? vst3_host::rescan() : vst3_host::plugins();
}

std::filesystem::path probe_beside_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "wavelark-plugin-probe";
}

// The scan that fills both lists at start, on a thread of its own. Never
// destroyed: the thread is joined by shutdown_plugin_hosts.
struct FirstScan {
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> reported{false};
    std::size_t clap_count = 0;  // written before `finished`
    std::size_t vst3_count = 0;
};

FirstScan& first_scan() {
    static FirstScan* scan = new FirstScan;
    return *scan;
}

}  // namespace

void install_plugin_hosts(std::optional<std::filesystem::path> settings_folder) {
    std::error_code ec;
    if (const auto probe = probe_beside_program(); !probe.empty() && std::filesystem::is_regular_file(probe, ec)) {
        clap_host::set_probe(clap_host::ProbeSettings{probe});
        vst3_host::set_probe(clap_host::ProbeSettings{probe});
    }
    if (settings_folder) plugin_scan::set_scan_cache_file(*settings_folder / plugin_scan::scan_cache_name);
    mix::set_host_factory(mix::PluginHost::Clap, &clap_host::create_plugin);
    mix::set_host_describer(mix::PluginHost::Clap, &clap_host::plugin_info);
    mix::set_clap_lister(&clap_list);
    mix::set_host_factory(mix::PluginHost::Vst3, &vst3_host::create_plugin);
    mix::set_host_describer(mix::PluginHost::Vst3, &vst3_host::plugin_info);
    mix::set_vst3_lister(&vst3_list);
    mix::set_host_factory(mix::PluginHost::AudioUnit, &au_host::create_plugin);
    engine::set_held_plugin_source(&clap_host::held_plugins);
}

void start_first_plugin_scan() {
    FirstScan& scan = first_scan();
    if (scan.thread.joinable()) return;
    try {
        scan.thread = std::thread([&scan] {
            scan.clap_count = clap_host::plugins().size();
            scan.vst3_count = vst3_host::plugins().size();
            scan.finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread: the lists are scanned when first asked for, as before.
        scan.reported.store(true);
    }
}

std::optional<std::string> plugin_scan_status() {
    FirstScan& scan = first_scan();
    if (!scan.thread.joinable() || scan.reported.load()) return std::nullopt;
    if (scan.finished.load(std::memory_order_acquire)) {
        scan.reported.store(true);
        return fmt::format("Plug-ins scanned: {} CLAP, {} VST3", scan.clap_count, scan.vst3_count);
    }
    const plugin_scan::ScanProgress progress = plugin_scan::scan_progress();
    if (!progress.running) return "Scanning plug-ins\u2026";
    return fmt::format("Scanning {} plug-ins: {} of {}",
                       progress.format == plugin_scan::PluginFormat::Clap ? "CLAP" : "VST3", progress.done,
                       progress.total);
}

void shutdown_plugin_hosts() {
    // The scan may still be loading modules; hosting ends after it.
    if (FirstScan& scan = first_scan(); scan.thread.joinable()) scan.thread.join();
    plugin_scan::shutdown_plugin_hosting();
}

}  // namespace wavelark::shell
