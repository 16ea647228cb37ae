/*
 * Runs the apply step of an update in a helper process. check_phase proves the ticket, signed
 * manifest, package and installed program before anything is started. install_phase then waits for
 * the program to close, holds the package open while msiexec runs, and after_install turns the
 * exit code into an outcome. An error from those two goes to recover, which starts the old program
 * if its file is unchanged. run_update_helper records the outcome beside the ticket, because the
 * program that reads it is another process.
 */
#include "wavelark/qel_native_update/apply.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "posix_io.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/net/sha256.hpp"
#include "wavelark/qel_native_update/download.hpp"
#include "wavelark/qel_native_update/handoff.hpp"
#include "wavelark/qel_native_update/manifest.hpp"
#include "wavelark/qel_native_update/package_checks.hpp"

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

// Passes an error on to a caller whose result has another value type. Call it only on a result
// that holds an error.
template <class T>
std::unexpected<UpdateError> failed(const UpdateResult<T>& r) {
    return std::unexpected(r.error());
}

// What check_phase has proven. The later phases rely on `package` being a canonical path directly
// in the cache folder and on the restart file having matched `previous_hash`.
struct Checked {
    Ticket ticket;
    VerifiedUpdate update;
    fs::path package;
};

// Reads the configuration, the ticket and the package before anything
// else: nothing is started and nobody is waited for.
UpdateResult<Checked> check_phase(Platform& platform, const UpdateResult<UpdateConfig>& config,
                                  const fs::path& ticket_path) {
    // The configuration arrives as a result, so a bad one ends up as a recorded outcome and not as
    // a silent exit.
    if (!config) return std::unexpected(config.error());
    auto file = open_for_reading(ticket_path);
    if (!file) return std::unexpected(UpdateError::from_io(file.error().message()));
    // One byte more than allowed is asked for, so that a ticket of exactly the limit passes and a
    // longer one is noticed without reading it whole.
    auto bytes = posix_io::read_up_to(file->fd(), ticket_limit + 1, ticket_path);
    if (!bytes) return failed(bytes);
    if (bytes->size() > ticket_limit) return update_failure("Update ticket is too large");
    auto ticket = read_ticket_json(*bytes);
    if (!ticket) return failed(ticket);
    auto now = unix_seconds(platform);
    if (!now) return failed(now);
    const std::string_view envelope(reinterpret_cast<const char*>(ticket->envelope.data()), ticket->envelope.size());
    // What is known about the update comes from the envelope, checked here with the configured key
    // and the current time, not from the ticket's plain fields.
    auto update = verify_manifest(envelope, config->public_key, *config, *now);
    if (!update) return failed(update);
    const fs::path cache = ticket_path.parent_path();
    if (cache.empty()) return update_failure("Update ticket has no cache directory");
    auto cache_canonical = platform.canonical(cache);
    if (!cache_canonical) return failed(cache_canonical);
    auto package = platform.canonical(ticket->package);
    if (!package) return failed(package);
    // Both sides are canonical, so links and ".." cannot hide another place. The package must lie
    // directly in the folder: cache/sub/x.msi has the parent cache/sub and is refused. A parent
    // pid of 0 gets the same refusal, since wait_for_exit needs a real process.
    if (!package->has_parent_path() || package->parent_path() != *cache_canonical || ticket->parent_pid == 0)
        return update_failure("Update package is outside its cache directory");
    // The check takes a cancel flag; nothing in this run sets it.
    const std::atomic<bool> never{false};
    if (auto ok = verify_package_file({*package, *update}, never); !ok) return std::unexpected(ok.error());
    auto hash = hash_file_sha256(ticket->restart);
    if (!hash) return failed(hash);
    // recover compares with the same hash later, so a match here is what makes a restart of the
    // old program possible.
    if (*hash != ticket->previous_hash) return update_failure("Installed application changed while the update was pending");
    return Checked{std::move(*ticket), std::move(*update), std::move(*package)};
}

UpdateResult<void> start_application(Platform& platform, const Ticket& ticket) {
    ProcessCommand command{ticket.restart, {}, {}};
    for (const OsArgument& a : ticket.restart_args) command.args.push_back(a.text);
    auto process = platform.start(command);
    if (!process) return std::unexpected(process.error());
    // The started program outlives this helper, so it is let go and not waited for.
    platform.release(*process);
    return {};
}

// After a successful install; any error here goes to the recovery.
UpdateResult<UpdateOutcome> after_install(Platform& platform, const Checked& c, int code, const std::string& log,
                                          const ApplyLimits& limits) {
    if (code == 0) {
        if (auto ok = check_installed_version(platform, c.ticket.restart, c.update, limits.probe); !ok)
            return std::unexpected(ok.error());
        // A failed start is an outcome here, not an error: as an error it would reach recover and
        // be reported as a failed install, though the new version is in.
        if (auto started = start_application(platform, c.ticket); !started)
            return UpdateOutcome{InstalledRestartFailed{started.error().message()}};
        return UpdateOutcome{InstalledRestartLaunched{}};
    }
    // 1641: installed, and Windows restarts by itself; the update is in.
    if (code == installer_reboot_required || code == installer_reboot_started)
        return UpdateOutcome{InstalledRebootRequired{}};
    // Other codes, 1603 for example, become an error whose text recover carries into the outcome.
    return std::unexpected(UpdateError::from_text("Windows Installer returned " + std::to_string(code) +
                                                  "; automatic restart was skipped. Log: " + log));
}

// Waits for the program to exit, checks the package again and runs the
// installer on it, holding the file open until the installer has ended.
UpdateResult<UpdateOutcome> install_phase(Platform& platform, const Checked& c, const fs::path& ticket_path,
                                          const ApplyLimits& limits) {
    // This wait comes first, so that the installer does not start while the old process is still
    // listed.
    if (auto gone = wait_for_exit(platform, c.ticket.parent_pid, limits); !gone) return failed(gone);
    const DownloadedUpdate downloaded{c.package, c.update};
    auto opened = open_verified_package(downloaded);
    if (!opened) return failed(opened);
    // Held in an optional so that it can be let go at a chosen point; an early return drops it as
    // well.
    std::optional<PackageFile> held(std::move(*opened));
    if (auto ok = probe_msi_package(platform, downloaded, limits.probe); !ok) return failed(ok);
    auto package_argument = installer_path_argument(platform, c.package, held->fd());
    if (!package_argument) return failed(package_argument);

    fs::path log_path = ticket_path;
    // update-ticket-7-0.json gives update-ticket-7-0.msi.log.
    log_path.replace_extension("msi.log");
    // O_EXCL demands a new file: if a log of this name exists, the run stops here, before the
    // installer. The descriptor serves only to prove that the path text names this file, and is
    // closed before the installer writes to it.
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (log_fd < 0) return posix_io::io_failure(log_path, errno);
    auto log_argument = installer_path_argument(platform, log_path, log_fd);
    ::close(log_fd);
    if (!log_argument) return failed(log_argument);

    auto installer = system_tool_path(platform, "msiexec.exe");
    if (!installer) return failed(installer);
    auto process = platform.start(
        {*installer, {"/i", *package_argument, "/passive", "/norestart", "/L*V", *log_argument}, {}});
    if (!process) return failed(process);
    auto code = platform.wait(*process);
    if (!code) return failed(code);
    held.reset();  // the package is let go once the installer has ended
    // On POSIX 3010 arrives as its low byte, 194, and must be widened before after_install
    // compares it.
    return after_install(platform, c, widen_installer_exit_code(*code), *log_argument, limits);
}

// The message stays that of the first error, whatever fails here. The wait is repeated with a
// fresh deadline because the error may have come before the old program closed, and two copies
// must not run. A changed hash means the installer has touched the file, so it is not started.
UpdateOutcome recover(Platform& platform, const Checked& c, const UpdateError& e, const ApplyLimits& limits) {
    if (!wait_for_exit(platform, c.ticket.parent_pid, limits)) return InstallFailed{e.message()};
    auto hash = hash_file_sha256(c.ticket.restart);
    if (!hash || *hash != c.ticket.previous_hash) return InstallFailed{e.message()};
    if (!start_application(platform, c.ticket)) return InstallFailed{e.message()};
    return FailedPreviousAppRestartLaunched{e.message()};
}

}  // namespace

UpdateOutcome apply_update(Platform& platform, const UpdateResult<UpdateConfig>& config, const fs::path& ticket_path,
                           const ApplyLimits& limits) {
    auto checked = check_phase(platform, config, ticket_path);
    // No recovery here: the restart path comes from a ticket that has not passed its checks, so
    // nothing from it may be started.
    if (!checked) return InstallFailed{checked.error().message()};
    auto installed = install_phase(platform, *checked, ticket_path, limits);
    if (installed) return std::move(*installed);
    return recover(platform, *checked, installed.error(), limits);
}

// No value means the arguments are not meant for the helper. Otherwise the exit code tells only
// whether the outcome was recorded; a failed install that was written down still gives 0.
std::optional<int> run_update_helper(Platform& platform, const UpdateResult<UpdateConfig>& config,
                                     std::span<const std::string> args, const ApplyLimits& limits) {
    if (args.empty() || args[0] != apply_update_switch) return std::nullopt;
    if (args.size() != 2) return 0;
    const fs::path ticket_path = args[1];
    const UpdateOutcome outcome = apply_update(platform, config, ticket_path, limits);
    // Nobody sees this run: an outcome that cannot be recorded is its failure.
    return write_update_status(ticket_path, outcome) == StatusWrite::Written ? 0 : 1;
}

UpdateResult<void> wait_for_exit(Platform& platform, std::uint32_t pid, const ApplyLimits& limits) {
    const auto deadline = platform.monotonic_now() + limits.exit_wait;
    // The CSV output quotes its fields, so the quotes belong to the search: "42" does not match
    // inside "142" or "4200".
    const std::string listed = "\"" + std::to_string(pid) + "\"";
    for (;;) {
        // Checked before each listing, so a wait of zero fails at once. A listing already begun
        // may still run up to its own probe deadline.
        if (platform.monotonic_now() >= deadline)
            return update_failure("Application did not close; update was not installed");
        auto tool = system_tool_path(platform, "tasklist.exe");
        if (!tool) return failed(tool);
        auto out = run_probe_process(
            platform, {*tool, {"/FI", "PID eq " + std::to_string(pid), "/FO", "CSV", "/NH"}, {}}, limits.probe);
        // A failed listing is an error and must not be read as the process having ended.
        if (!out) return failed(out);
        if (base::utf8_lossy(*out).find(listed) == std::string::npos) return {};
        platform.sleep(limits.exit_poll);
    }
}

// Reads in blocks of 64 KiB, so the file size does not matter for memory. A read error gives no
// hash at all, never one of the part read so far.
UpdateResult<std::string> hash_file_sha256(const fs::path& path) {
    auto file = open_for_reading(path);
    if (!file) return std::unexpected(UpdateError::from_io(file.error().message()));
    net::Sha256 hash;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        auto n = file->read(buffer);
        if (!n) return std::unexpected(UpdateError::from_io(n.error().message()));
        if (*n == 0) break;
        hash.update(std::span(buffer.data(), *n));
    }
    return net::to_hex(hash.finish());
}

}  // namespace wavelark::qel_native_update
