/*
 * Loads and saves the interface settings as one JSON file, refusing content over a size limit or
 * with invalid dock layouts. Loading runs in stages: read the bytes, parse them, optionally drop
 * bad layouts, build the state, check its layouts. Saving first runs the same load strictly on the
 * file already there, and the kind of fault it reports decides whether saving stops or the old
 * file is moved aside. The new text then goes to a temporary file beside the target, which is
 * renamed over it, so the target is not rewritten in place.
 */
#include "wavelark/desktop_ui/ui_state_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"

#ifdef _WIN32
#include <process.h>
#define wavelark_getpid _getpid
#else
#include <unistd.h>
#define wavelark_getpid getpid
#endif

namespace wavelark::desktop_ui {
namespace {

namespace fs = std::filesystem;

std::string read_error(std::error_code ec) { return fmt::format("Settings could not be read: {}", ec.message()); }
std::string save_error(std::string_view detail) { return fmt::format("Settings could not be saved: {}", detail); }

// Lets unique_ptr close the stream on each return path. The deleter is not run for a null pointer,
// so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file, at most one byte over the limit; none when it is missing.
std::expected<std::optional<std::string>, std::string> read_limited(const fs::path& path) {
    // Cleared so that a failure which leaves errno untouched shows up as 0 and is reported as EIO,
    // not as some stale earlier error.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        const int err = errno;
        if (err == ENOENT) return std::optional<std::string>();
        return std::unexpected(read_error(std::error_code(err ? err : EIO, std::generic_category())));
    }
    std::string bytes;
    char buffer[1 << 16];
    while (bytes.size() <= ui_state_size_limit) {
        // The extra byte is how the caller tells a file of exactly the limit, which is accepted,
        // from a longer one, without reading all of a huge file.
        const std::size_t want = std::min(sizeof buffer, ui_state_size_limit + 1 - bytes.size());
        const std::size_t got = std::fread(buffer, 1, want, file.get());
        bytes.append(buffer, got);
        // A short read means either end of file or an error, and only ferror tells them apart.
        // Without that check, a failed read would pass as a complete but truncated file.
        if (got < want) {
            if (std::ferror(file.get()))
                return std::unexpected(read_error(std::error_code(errno ? errno : EIO, std::generic_category())));
            break;
        }
    }
    return std::optional<std::string>(std::move(bytes));
}

// A member that does not read as a valid layout is removed.
void drop_broken_layout(Json& value, std::string_view key, ui::TextResult (*check)(const ui::Workspace&)) {
    auto it = value.find(key);
    if (it == value.end()) return;
    auto ws = ui::Workspace::from_value(*it);
    // Erasing the member lets the rest of the settings load, where one bad layout would otherwise
    // make the whole file be refused.
    if (!ws || !check(*ws)) value.erase(it);
}

std::expected<void, std::string> check_layouts(const UiState& state) {
    if (auto r = validate_edit_workspace(state.docking); !r) return std::unexpected(r.error().text);
    if (auto r = ui::validate_mix_workspace(state.mix_docking); !r) return std::unexpected(r.error().text);
    return {};
}

// The file is there and opens, but its content is refused.
enum class LoadFault { none, io, content };

// The fault kind travels beside the result because the error text alone does not tell
// save_ui_state whether the old file may be moved aside.
struct LoadOutcome {
    UiStateLoad result;
    LoadFault fault = LoadFault::none;
};

LoadOutcome load(const fs::path& path, bool tolerant) {
    auto bytes = read_limited(path);
    if (!bytes) return {std::unexpected(bytes.error()), LoadFault::io};
    // A missing file is a success without a state, with the fault left at none, so a first save
    // goes ahead.
    if (!*bytes) return {std::optional<UiState>()};
    if ((*bytes)->size() > ui_state_size_limit)
        return {std::unexpected(std::string("Settings file exceeds the 4 MiB limit")), LoadFault::content};
    auto value = base::parse_json(**bytes);
    if (!value)
        return {std::unexpected(fmt::format("Settings could not be restored: {}", value.error().message())),
                LoadFault::content};
    // Works on the parsed JSON, before the state is built, because afterwards a bad layout is an
    // error for the whole state. The check_layouts call further down still runs in both modes.
    if (tolerant && value->is_object()) {
        drop_broken_layout(*value, "docking", &validate_edit_workspace);
        drop_broken_layout(*value, "mix_docking", &ui::validate_mix_workspace);
    }
    auto state = UiState::from_value(std::move(*value));
    if (!state)
        return {std::unexpected(fmt::format("Settings could not be restored: {}", state.error())), LoadFault::content};
    if (auto ok = check_layouts(*state); !ok) return {std::unexpected(ok.error()), LoadFault::content};
    return {std::optional<UiState>(std::move(*state))};
}

// The standard rename replaces an existing file at the target. Saving relies on this to put the
// new settings over the old ones.
std::error_code default_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

}  // namespace

// Three outcomes reach the caller: an error, success without a state for a missing file, or the
// state itself.
UiStateLoad load_ui_state(const fs::path& path, bool tolerant) { return load(path, tolerant).result; }

fs::path ui_state_unreadable_path(const fs::path& path) {
    fs::path out = path;
    // Appends to the whole file name instead of replacing the extension, so the kept file stays
    // next to the original with its full name visible.
    out += std::string(ui_state_unreadable_suffix);
    return out;
}

std::expected<void, std::string> save_ui_state(const fs::path& path, const UiState& state, const UiStateFileOps& ops) {
    const auto rename = ops.rename ? ops.rename : default_rename;

    // A file that cannot even be opened is left alone; one whose content is
    // refused is kept aside, so that it no longer blocks every save.
    LoadOutcome existing = load(path, false);
    if (!existing.result) {
        // An I/O fault says nothing about the content, which may be perfectly good settings, so
        // the save stops here and does not replace it.
        if (existing.fault != LoadFault::content) return std::unexpected(existing.result.error());
        const fs::path kept = ui_state_unreadable_path(path);
        // A non-zero error code means the move failed. The refused file is then still in place,
        // and the save ends with the load error so as not to overwrite it.
        if (rename(path, kept)) return std::unexpected(existing.result.error());
        base::log_warn("wavelark", "{} (kept as {})", existing.result.error(), kept.string());
    }

    // The same layout checks as on loading, so a layout that a strict load would refuse is not
    // written.
    if (auto ok = check_layouts(state); !ok) return ok;

    // Plugin windows and status are left out of the file. They are cleared in a copy because the
    // caller's state must stay as it is.
    UiState copy = state;
    copy.plugin_windows.clear();
    copy.status.clear();
    base::JsonWriter writer(base::JsonStyle::Pretty);
    copy.serialize(writer);
    std::string text = writer.take();
    // The same bound as in load, so a saved file is not refused later for its size.
    if (text.size() > ui_state_size_limit) return std::unexpected(std::string("Settings exceed the 4 MiB limit"));

    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
    }

    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return std::unexpected(std::string("second time provided was later than self"));
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    fs::path temp = path;
    // For "ui.json", process 42 and time 1000 this gives "ui.json.42.1000.tmp" in the same
    // directory. Process id and time keep names from different processes and saves apart, and
    // staying in one directory keeps the rename within one file system.
    temp.replace_extension(fmt::format("json.{}.{}.tmp", static_cast<long long>(wavelark_getpid()), nanos));

    // Created new (never over another process's file), written and flushed.
    if (auto made = base::create_new_file(temp, text); !made) return std::unexpected(save_error(made.error().text));
    if (auto ec = rename(temp, path)) {
        // The removal has its own error code, so its outcome cannot hide the rename error that is
        // returned.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(save_error(ec.message()));
    }
    return {};
}

}  // namespace wavelark::desktop_ui
