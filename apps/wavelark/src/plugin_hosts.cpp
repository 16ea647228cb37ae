#include "wavelark/shell/plugin_hosts.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "wavelark/au_host/au_host.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/plugin_host/crash_note.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark/plugin_scan/module_scan.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::shell {

namespace {

// A rescan is the user's word that a plug-in held back after a crash may be tried again.
std::vector<model::clap_host::PluginDescription> clap_list(bool rescan) {
    if (rescan) plugin_host::release_held_plugins();
    return rescan ? clap_host::rescan() : clap_host::plugins();
}

std::vector<model::vst3_host::PluginDescription> vst3_list(bool rescan) {
    if (rescan) plugin_host::release_held_plugins();
    return rescan ? vst3_host::rescan() : vst3_host::plugins();
}

std::filesystem::path probe_beside_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "wavelark-plugin-probe";
}

// The scans: the first at start for both formats, then every rescan the
// interface hands over, one after another on a thread of its own. Never
// destroyed: the thread is joined by shutdown_plugin_hosts.
struct Scanner {
    struct Job {
        bool clap = false;
        bool vst3 = false;
        bool rescan = false;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread thread;
    // Jobs queued or running: the interface holds what needs a list meanwhile.
    std::atomic<int> pending{0};
    std::atomic<bool> report_due{false};
    std::atomic<std::size_t> clap_count{0};
    std::atomic<std::size_t> vst3_count{0};

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty()) return;
                job = jobs.front();
                jobs.pop_front();
            }
            if (job.clap && !plugin_scan::scans_ended()) clap_count.store(clap_list(job.rescan).size());
            if (job.vst3 && !plugin_scan::scans_ended()) vst3_count.store(vst3_list(job.rescan).size());
            report_due.store(true);
            pending.fetch_sub(1);
        }
    }
    bool queue(Job job) {
        std::lock_guard lock(mutex);
        if (!thread.joinable() || stopping) return false;
        pending.fetch_add(1);
        jobs.push_back(job);
        wake.notify_one();
        return true;
    }
};

Scanner& scanner() {
    static Scanner* scan = new Scanner;
    return *scan;
}

void rescan_in_background(mix::PluginHost host) {
    const bool clap = host == mix::PluginHost::Clap;
    // No thread to run it (it could not start): the list is scanned here.
    if (scanner().queue(Scanner::Job{clap, !clap, true})) return;
    if (clap) (void)clap_list(true);
    else (void)vst3_list(true);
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
    engine::set_held_plugin_source(&plugin_host::held_plugins);
    engine::set_plugin_name_source(&plugin_scan::remembered_plugin_name);
}

void start_first_plugin_scan() {
    Scanner& scan = scanner();
    {
        std::lock_guard lock(scan.mutex);
        if (scan.thread.joinable()) return;
        try {
            scan.thread = std::thread([&scan] { scan.run(); });
        } catch (const std::system_error&) {
            // No thread: the lists are scanned when first asked for, as before.
            return;
        }
    }
    mix::set_scan_service(mix::ScanService{[] { return scanner().pending.load() > 0; }, &rescan_in_background});
    (void)scan.queue(Scanner::Job{true, true, false});
}

std::optional<std::string> plugin_scan_status() {
    Scanner& scan = scanner();
    if (scan.pending.load() == 0) {
        if (!scan.report_due.exchange(false)) return std::nullopt;
        return fmt::format("Plug-ins scanned: {} CLAP, {} VST3", scan.clap_count.load(), scan.vst3_count.load());
    }
    const plugin_scan::ScanProgress progress = plugin_scan::scan_progress();
    if (!progress.running) return "Scanning plug-ins\u2026";
    return fmt::format("Scanning {} plug-ins: {} of {}", plugin_scan::format_name(progress.format), progress.done,
                       progress.total);
}

void follow_live_plugin_states(desktop_ui::UiApp& app) {
    mix::set_live_state_source([&app](const mix::LiveStateAsk& ask) -> std::optional<std::vector<mix::LivePluginState>> {
        std::vector<mix::LivePluginState> out;
        auto states = desktop_ui::current_plugin_states(app, ask);
        if (!states) return std::nullopt;
        for (desktop_ui::PluginStateBytes& s : *states)
            out.push_back({s.track, s.slot.value_or(mix::instrument_index), std::move(s.plugin), std::move(s.state)});
        return out;
    });
}

void stop_following_live_plugin_states() { mix::set_live_state_source({}); }

void shutdown_plugin_hosts() {
    stop_following_live_plugin_states();
    // A scan may still be loading modules; hosting ends after it. Its probe
    // is ended (a module that hangs there would hold the exit for the
    // probe's whole bound), and rescans not started yet are dropped.
    Scanner& scan = scanner();
    {
        std::lock_guard lock(scan.mutex);
        scan.stopping = true;
        scan.jobs.clear();
        scan.wake.notify_all();
    }
    plugin_scan::end_scans();
    mix::set_scan_service({});
    if (scan.thread.joinable()) scan.thread.join();
    plugin_scan::shutdown_plugin_hosting();
}

}  // namespace wavelark::shell
