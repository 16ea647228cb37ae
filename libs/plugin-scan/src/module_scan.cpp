// The probe, the scan cache and the neutral half of a scan.

#include "wavelark/plugin_scan/module_scan.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"

extern char** environ;

namespace wavelark::plugin_scan {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view cache_target = "wavelark_plugin_scan";

// ---- The probe ----

// How long the probe may take to start, before its first report.
constexpr std::chrono::milliseconds probe_start_bound{60000};

struct ProbeRun {
    pid_t pid = -1;
    int fd = -1;
};

// The probes running now, until they are reaped, so that the end of the
// program can kill them: a pid stays ours until its waitpid.
struct RunningProbes {
    std::mutex mutex;
    std::vector<pid_t> pids;
    bool ended = false;
};

RunningProbes& running_probes() {
    static RunningProbes* r = new RunningProbes;
    return *r;
}

void forget_probe(pid_t pid) {
    RunningProbes& r = running_probes();
    std::lock_guard lock(r.mutex);
    std::erase(r.pids, pid);
}

std::optional<ProbeRun> spawn_probe(const fs::path& program, std::span<const std::string> leading,
                                    std::span<const fs::path> paths, std::string_view log_target) {
    RunningProbes& running = running_probes();
    // Held until the pid is listed: end_scans either sees it or comes first.
    std::lock_guard lock(running.mutex);
    if (running.ended) return std::nullopt;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], probe_report_fd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else the process has open goes with it: a pipe another thread
    // opened without close-on-exec (libdbus does, while the window starts)
    // would stay open in the probe for as long as a module keeps it, and its
    // reader, waiting for the end, would wait that long too.
    posix_spawn_file_actions_addclosefrom_np(&actions, probe_report_fd + 1);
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
        base::log_warn(log_target, "cannot start the plugin probe {}", base::utf8_lossy(program.string()));
        return std::nullopt;
    }
    running.pids.push_back(pid);
    return ProbeRun{pid, fds[0]};
}

struct Probes {
    std::mutex mutex;
    std::optional<ProbeSettings> clap;
    std::optional<ProbeSettings> vst3;
    std::optional<ProbeSettings>& of(PluginFormat format) { return format == PluginFormat::Clap ? clap : vst3; }
};

Probes& probes() {
    static Probes* p = new Probes;
    return *p;
}

// ---- The scan cache ----

struct Stamp {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::optional<Stamp> stamp_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::is_directory(file, ec) ? 0 : fs::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return Stamp{size, std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()};
}

struct Entry {
    Stamp stamp;
    ScanOutcome outcome = ScanOutcome::Loaded;
};

constexpr std::pair<ScanOutcome, std::string_view> outcome_names[] = {
    {ScanOutcome::Loaded, "loaded"},
    {ScanOutcome::Failed, "failed"},
    {ScanOutcome::Crashed, "crashed"},
    {ScanOutcome::Hung, "hung"},
};
constexpr std::pair<PluginFormat, std::string_view> format_names[] = {
    {PluginFormat::Clap, "clap"},
    {PluginFormat::Vst3, "vst3"},
};

template <class T, std::size_t N>
std::optional<T> by_name(const std::pair<T, std::string_view> (&table)[N], std::string_view name) {
    for (const auto& [value, text] : table)
        if (text == name) return value;
    return std::nullopt;
}
template <class T, std::size_t N>
std::string_view name_of(const std::pair<T, std::string_view> (&table)[N], T value) {
    for (const auto& [v, text] : table)
        if (v == value) return text;
    return {};
}

// Keyed by format and the path as text.
using Entries = std::map<std::pair<PluginFormat, std::string>, Entry>;

// The name of every plug-in a scan listed, by id, also once its module is
// gone: a session naming a plug-in no longer installed shows its name.
using Names = std::map<std::string, std::string, std::less<>>;
constexpr std::size_t max_names = 4096;

struct Cache {
    std::mutex mutex;
    std::optional<fs::path> file;
    bool read = false;
    Entries entries;
    Names names;
};

Cache& cache() {
    static Cache* c = new Cache;  // never destroyed, like the module caches
    return *c;
}

// A file that is missing or cannot be read leaves the cache empty; the
// next scan writes a new one.
Entries read_cache(const fs::path& file, Names& names) {
    Entries out;
    auto text = base::read_file_text(file);
    if (!text) return out;
    auto value = base::parse_json(*text);
    if (!value || !value->is_object() || value->value("version", 0) != 1 || !(*value)["modules"].is_array()) {
        base::log_warn(cache_target, "ignoring the plugin scan cache {}: not a scan cache", base::utf8_lossy(file.string()));
        return out;
    }
    if (const auto it = value->find("names"); it != value->end() && it->is_object())
        for (const auto& [id, name] : it->items())
            if (name.is_string() && names.size() < max_names) names[id] = name.get<std::string>();
    for (const base::Json& m : (*value)["modules"]) {
        if (!m.is_object() || !m["format"].is_string() || !m["path"].is_string() || !m["outcome"].is_string() ||
            !m["size"].is_number_unsigned() || !m["mtime_ns"].is_number_integer())
            continue;
        const auto format = by_name(format_names, m["format"].get<std::string>());
        const auto outcome = by_name(outcome_names, m["outcome"].get<std::string>());
        if (!format || !outcome) continue;
        out[{*format, m["path"].get<std::string>()}] =
            Entry{{m["size"].get<std::uint64_t>(), m["mtime_ns"].get<std::int64_t>()}, *outcome};
    }
    return out;
}

void write_cache(const fs::path& file, const Entries& entries, const Names& names) {
    base::Json modules = base::Json::array();
    for (const auto& [key, entry] : entries)
        modules.push_back({{"format", name_of(format_names, key.first)},
                           {"path", key.second},
                           {"size", entry.stamp.size},
                           {"mtime_ns", entry.stamp.mtime_ns},
                           {"outcome", name_of(outcome_names, entry.outcome)}});
    base::Json named = base::Json::object();
    for (const auto& [id, name] : names) named[id] = name;
    const base::Json value = {{"version", 1}, {"modules", std::move(modules)}, {"names", std::move(named)}};
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (auto written = base::write_file_atomic(file, base::write_json(value, base::JsonStyle::Pretty) + "\n",
                                               std::string(scan_cache_name) + ".tmp");
        !written)
        base::log_warn(cache_target, "cannot keep the plugin scan cache: {}", written.error().text);
}

std::string path_key(const fs::path& path) { return base::utf8_lossy(path.string()); }

// ---- Progress ----

struct Progress {
    std::atomic<bool> running{false};
    std::atomic<PluginFormat> format{PluginFormat::Clap};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
};

Progress& progress() {
    static Progress* p = new Progress;
    return *p;
}

// Marks a scan as running for its lifetime.
class ProgressScope {
public:
    ProgressScope(PluginFormat format, std::size_t total) {
        Progress& p = progress();
        p.format.store(format);
        p.done.store(0);
        p.total.store(total);
        p.running.store(true);
    }
    ~ProgressScope() { progress().running.store(false); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    void step() { progress().done.fetch_add(1); }
};

}  // namespace

std::chrono::milliseconds default_probe_timeout() {
    constexpr std::chrono::milliseconds usual{30000};
    const char* value = std::getenv(probe_seconds_variable);
    if (!value || !*value) return usual;
    std::uint32_t seconds = 0;
    const char* end = value + std::strlen(value);
    const auto [at, ec] = std::from_chars(value, end, seconds);
    if (ec != std::errc{} || at != end || seconds == 0) return usual;
    return std::chrono::seconds(seconds);
}

void set_probe(PluginFormat format, std::optional<ProbeSettings> settings) {
    Probes& p = probes();
    std::lock_guard lock(p.mutex);
    p.of(format) = std::move(settings);
}

std::optional<ProbeSettings> probe_of(PluginFormat format) {
    Probes& p = probes();
    std::lock_guard lock(p.mutex);
    return p.of(format);
}

void end_scans() {
    RunningProbes& r = running_probes();
    std::lock_guard lock(r.mutex);
    r.ended = true;
    // Each scan sees its probe's pipe end, reaps it and returns.
    for (const pid_t pid : r.pids) kill(pid, SIGKILL);
}

void resume_scans() {
    RunningProbes& r = running_probes();
    std::lock_guard lock(r.mutex);
    r.ended = false;
}

bool scans_ended() {
    RunningProbes& r = running_probes();
    std::lock_guard lock(r.mutex);
    return r.ended;
}

bool end_probe_with_program() {
#if defined(__linux__)
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return true;
#endif
    // A program that went before that closed its end of the report pipe.
    pollfd pfd{probe_report_fd, 0, 0};
    return !(poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLERR | POLLHUP)) != 0);
}

int run_probe(std::span<const fs::path> paths, const std::function<void(const fs::path&)>& load) {
    auto report = [](std::string_view word, std::size_t i) {
        const std::string line = std::string(word) + " " + std::to_string(i) + "\n";
        (void)!write(probe_report_fd, line.data(), line.size());
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        report("begin", i);
        load(paths[i]);
        report("end", i);
    }
    return 0;
}

std::vector<std::pair<std::size_t, ProbeOutcome>> probe_modules(const ProbeSettings& settings,
                                                                std::span<const std::string> leading_args,
                                                                std::span<const fs::path> paths,
                                                                const std::function<void(std::size_t)>& cleared,
                                                                std::string_view log_target) {
    std::vector<std::pair<std::size_t, ProbeOutcome>> bad;
    std::size_t first = 0;
    while (first < paths.size()) {
        auto run = spawn_probe(settings.program, leading_args, paths.subspan(first), log_target);
        if (!run) return bad;
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t current = none;
        std::string pending;
        bool hung = false;
        bool started = false;
        for (;;) {
            // The timeout is a module's: the probe's own start, slow on a
            // loaded machine, gets a generous bound of its own, or a slow start
            // would read as a stall and the new modules, crashing ones
            // included, would load in-process.
            const auto wait = started ? settings.timeout : std::max(settings.timeout, probe_start_bound);
            pollfd pfd{run->fd, POLLIN, 0};
            const int ready = poll(&pfd, 1, static_cast<int>(wait.count()));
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
            started = true;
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
        // Unlisted before it is reaped: a reaped pid may be another process's
        // by the time end_scans kills what the list holds.
        siginfo_t exited{};
        while (waitid(P_PID, static_cast<id_t>(run->pid), &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        forget_probe(run->pid);
        int status = 0;
        while (waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Killed because the program ends: the module it held is not to blame.
        if (scans_ended()) return bad;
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

void set_scan_cache_file(std::optional<fs::path> file) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.file = std::move(file);
    c.read = false;
    c.entries.clear();
    c.names.clear();
}

namespace {

// Under the cache's mutex.
void read_once(Cache& c) {
    if (c.file && !c.read) {
        c.entries = read_cache(*c.file, c.names);
        c.read = true;
    }
}

}  // namespace

void remember_plugin_names(std::span<const std::pair<std::string, std::string>> rows) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (!c.file) return;
    read_once(c);
    bool changed = false;
    for (const auto& [id, name] : rows) {
        const auto it = c.names.find(id);
        if (it != c.names.end() ? it->second == name : c.names.size() >= max_names) continue;
        c.names[id] = name;
        changed = true;
    }
    if (changed) write_cache(*c.file, c.entries, c.names);
}

std::optional<std::string> remembered_plugin_name(std::string_view id) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    read_once(c);
    const auto it = c.names.find(id);
    if (it == c.names.end()) return std::nullopt;
    return it->second;
}

void scan_modules(const ModuleScan& scan) {
    const std::size_t n = scan.candidates.size();
    ProgressScope shown(scan.format, n);
    Entries previous;
    std::optional<fs::path> file;
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        read_once(c);
        file = c.file;
        previous = c.entries;
    }

    std::vector<std::optional<ScanOutcome>> outcomes(n);
    std::vector<std::optional<Stamp>> stamps(n);
    std::vector<bool> handled(n, false);  // described or left out
    auto finish = [&](std::size_t i, ScanOutcome outcome) {
        outcomes[i] = outcome;
        handled[i] = true;
        shown.step();
    };
    auto describe = [&](std::size_t i) {
        if (scans_ended()) return;
        finish(i, scan.describe(i) ? ScanOutcome::Loaded : ScanOutcome::Failed);
    };

    std::vector<std::size_t> to_probe;
    for (std::size_t i = 0; i < n; ++i) {
        if (scan.loaded(i)) continue;
        stamps[i] = stamp_of(scan.stamp_file(i));
        if (scan.mode == ScanMode::Rescan || !stamps[i]) {
            to_probe.push_back(i);
            continue;
        }
        const auto it = previous.find({scan.format, path_key(scan.candidates[i])});
        if (it == previous.end() || it->second.stamp != *stamps[i] || it->second.outcome == ScanOutcome::Failed) {
            to_probe.push_back(i);
        } else if (it->second.outcome == ScanOutcome::Crashed) {
            scan.left_out(i, "the module crashed in an earlier scan (rescan to try it again)");
            finish(i, ScanOutcome::Crashed);
        } else if (it->second.outcome == ScanOutcome::Hung) {
            scan.left_out(i, "the module did not answer in an earlier scan (rescan to try it again)");
            finish(i, ScanOutcome::Hung);
        }
        // Loaded before and unchanged: loads in-process below without the probe.
    }

    if (scan.probe && !to_probe.empty()) {
        std::vector<fs::path> paths;
        for (const std::size_t i : to_probe) paths.push_back(scan.candidates[i]);
        // A module the probe got through loads here while the probe goes on.
        const auto bad = probe_modules(*scan.probe, scan.probe_args, paths,
                                       [&](std::size_t k) { describe(to_probe[k]); }, scan.log_target);
        for (const auto& [k, outcome] : bad) {
            const std::size_t i = to_probe[k];
            scan.left_out(i, outcome == ProbeOutcome::Crashed ? "the module crashed while it was scanned"
                                                              : "the module did not answer while it was scanned");
            finish(i, outcome == ProbeOutcome::Crashed ? ScanOutcome::Crashed : ScanOutcome::Hung);
        }
    }
    // The rest, in path order: modules loaded before (in this process or in
    // an earlier scan) and, without a probe, the new ones.
    for (std::size_t i = 0; i < n && !scans_ended(); ++i)
        if (!handled[i]) describe(i);

    if (!file) return;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // This format's entries are those of this scan; modules loaded earlier in
    // the process keep theirs.
    Entries next;
    for (const auto& [key, entry] : c.entries)
        if (key.first != scan.format) next.emplace(key, entry);
    for (std::size_t i = 0; i < n; ++i) {
        const std::pair key{scan.format, path_key(scan.candidates[i])};
        if (outcomes[i] && stamps[i]) next[key] = Entry{*stamps[i], *outcomes[i]};
        else if (const auto it = c.entries.find(key); it != c.entries.end()) next.emplace(key, it->second);
    }
    c.entries = std::move(next);
    write_cache(*file, c.entries, c.names);
}

ScanProgress scan_progress() {
    const Progress& p = progress();
    return {p.running.load(), p.format.load(), p.done.load(), p.total.load()};
}

}  // namespace wavelark::plugin_scan
