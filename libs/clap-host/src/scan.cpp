// The CLAP scan: search folders, candidates, rows, and the probe that loads
// new modules in a child process first.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/plugin_scan/scan.hpp"

extern char** environ;

namespace wavelark::clap_host {

namespace fs = std::filesystem;

namespace {

std::mutex probe_mutex;
std::optional<ProbeSettings> probe_settings;

struct CategoryRule {
    std::initializer_list<std::string_view> words;
    model::PluginCategory category;
};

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

struct ProbeRun {
    pid_t pid = -1;
    int fd = -1;
};

std::optional<ProbeRun> spawn_probe(const fs::path& program, std::span<const std::string> leading,
                                    std::span<const fs::path> paths) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], probe_report_fd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), leading.begin(), leading.end());
    for (const fs::path& p : paths) args.push_back(p.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        base::log_warn(registry_target, "cannot start the plugin probe {}", base::utf8_lossy(program.string()));
        return std::nullopt;
    }
    return ProbeRun{pid, fds[0]};
}

}  // namespace

std::vector<std::pair<std::size_t, ProbeOutcome>> probe_modules(const ProbeSettings& settings,
                                                                std::span<const std::string> leading_args,
                                                                std::span<const fs::path> paths,
                                                                const std::function<void(std::size_t)>& cleared) {
    std::vector<std::pair<std::size_t, ProbeOutcome>> bad;
    std::size_t first = 0;
    while (first < paths.size()) {
        auto run = spawn_probe(settings.program, leading_args, paths.subspan(first));
        if (!run) return bad;
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t current = none;
        std::string pending;
        bool hung = false;
        for (;;) {
            pollfd pfd{run->fd, POLLIN, 0};
            const int ready = poll(&pfd, 1, static_cast<int>(settings.timeout.count()));
            if (ready == 0) {
                hung = true;
                break;
            }
            if (ready < 0 && errno == EINTR) continue;
            char chunk[512];
            const ssize_t got = ready > 0 ? read(run->fd, chunk, sizeof chunk) : -1;
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                const std::string line = pending.substr(0, nl);
                const std::size_t index = std::strtoull(line.c_str() + line.find(' ') + 1, nullptr, 10);
                if (line.starts_with("begin ")) {
                    current = index;
                } else if (line.starts_with("end ")) {
                    current = none;
                    if (first + index < paths.size()) cleared(first + index);
                }
            }
        }
        if (hung) kill(run->pid, SIGKILL);
        close(run->fd);
        int status = 0;
        while (waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (current == none) {
            // Stalled or died outside a module: nothing to blame, so the
            // remaining modules load in-process as before.
            return bad;
        }
        bad.emplace_back(first + current, hung ? ProbeOutcome::Hung : ProbeOutcome::Crashed);
        first += current + 1;
    }
    return bad;
}

std::vector<fs::path> clap_search_folders() {
    std::vector<fs::path> folders;
#ifdef _WIN32
    if (const char* common = std::getenv("COMMONPROGRAMFILES")) folders.push_back(fs::path(common) / "CLAP");
    if (const char* local = std::getenv("LOCALAPPDATA"))
        folders.push_back(fs::path(local) / "Programs" / "Common" / "CLAP");
    const auto rule = plugin_scan::PathListRule::Windows;
#else
    if (const char* home = std::getenv("HOME")) folders.push_back(fs::path(home) / ".clap");
    folders.emplace_back("/usr/lib/clap");
    const auto rule = plugin_scan::PathListRule::Posix;
#endif
    for (fs::path& p : plugin_scan::env_path_list("CLAP_PATH", rule)) folders.push_back(std::move(p));
    return folders;
}

std::vector<fs::path> find_clap_modules(std::span<const fs::path> folders) {
    return plugin_scan::find_modules(folders, "clap");
}

model::PluginCategory clap_category(std::span<const std::string> features) {
    for (const CategoryRule& rule : category_rules)
        for (const std::string& feature : features)
            for (const std::string_view word : rule.words)
                if (base::eq_ignore_ascii_case(feature, word)) return rule.category;
    return model::PluginCategory::Other;
}

ClapResult<std::vector<PluginDescription>> describe_clap_module(const fs::path& path) {
    auto module = clap_load(path);
    if (!module) return base::fail(std::move(module.error()));
    std::vector<PluginDescription> rows;
    for (ClapDescriptor& d : read_clap_descriptors(**module)) {
        PluginDescription row;
        row.id = "clap:" + d.id;
        row.plugin_id = std::move(d.id);
        row.name = std::move(d.name);
        row.vendor = std::move(d.vendor);
        row.version = std::move(d.version);
        row.description = std::move(d.description);
        row.features = std::move(d.features);
        row.path = path;
        row.category = clap_category(row.features);
        for (const std::string& f : row.features) row.is_instrument |= base::eq_ignore_ascii_case(f, "instrument");
        rows.push_back(std::move(row));
    }
    return rows;
}

void set_probe(std::optional<ProbeSettings> settings) {
    std::lock_guard lock(probe_mutex);
    probe_settings = std::move(settings);
}

std::vector<PluginDescription> scan(std::span<const fs::path> folders) {
    const std::vector<fs::path> candidates = find_clap_modules(folders);
    std::optional<ProbeSettings> probe;
    {
        std::lock_guard lock(probe_mutex);
        probe = probe_settings;
    }
    // One result per candidate, filled in any order, gathered in path order.
    std::vector<std::optional<ClapResult<std::vector<PluginDescription>>>> described(candidates.size());
    std::vector<bool> excluded(candidates.size(), false);
    if (probe) {
        std::vector<std::size_t> fresh;
        std::vector<fs::path> fresh_paths;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (!clap_module_cached(candidates[i])) {
                fresh.push_back(i);
                fresh_paths.push_back(candidates[i]);
            }
        // A module the probe got through loads here while the probe goes on.
        const auto bad = probe_modules(*probe, {}, fresh_paths,
                                       [&](std::size_t k) { described[fresh[k]] = describe_clap_module(fresh_paths[k]); });
        for (const auto& [index, outcome] : bad) {
            base::log_warn(registry_target, "{}",
                           ClapError::load(fresh_paths[index], outcome == ProbeOutcome::Crashed
                                                                   ? "the module crashed while it was scanned"
                                                                   : "the module did not answer while it was scanned")
                               .message());
            excluded[fresh[index]] = true;
        }
    }
    std::vector<PluginDescription> rows;
    std::set<std::string, std::less<>> ids;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (excluded[i]) continue;
        if (!described[i]) described[i] = describe_clap_module(candidates[i]);
        auto& result = *described[i];
        if (!result) {
            base::log_warn(registry_target, "{}", result.error().message());
            continue;
        }
        for (PluginDescription& row : *result)
            if (ids.insert(row.id).second) rows.push_back(std::move(row));
    }
    plugin_scan::sort_by_name(rows, [](const PluginDescription& r) -> const std::string& { return r.name; });
    return rows;
}

}  // namespace wavelark::clap_host
