// The note of plug-in calls in progress and the plug-ins held back after one
// ended the program.

#include "wavelark/plugin_host/crash_note.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "wavelark/base/files.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::plugin_host {

namespace fs = std::filesystem;

namespace {

// The target its warnings have always gone to, for every format.
constexpr std::string_view log_target = "wavelark_clap_host";
// Bounds both what is read from a file and how far the held list grows; ids past the limit are
// dropped.
constexpr std::size_t max_held = 256;
constexpr std::size_t max_id = 1024;

// One instance serves the whole process, and each function that reads or changes it takes the
// mutex first. `in_call` may hold an id twice, when two calls into the same plug-in overlap.
struct Notes {
    std::mutex mutex;
    std::optional<fs::path> folder;
    std::vector<std::string> in_call;  // one entry per live note
    std::vector<std::string> held;
    std::vector<std::string> ended_last_run;
};

// Built at first use, so a call made during static initialization finds it ready.
Notes& notes() {
    static Notes n;
    return n;
}

// Blank, repeated and overlong lines are skipped: "a\na\n\nb\n" gives {a, b}.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size() && out.size() < max_held;) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break still counts; `start` then lands past the end and the
        // loop stops.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.size() <= max_id && std::ranges::find(out, line) == out.end())
            out.emplace_back(base::utf8_lossy(line));
        start = end + 1;
    }
    return out;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Ids come from plug-ins and session files: one line each, no line breaks.
std::string one_line(std::string_view id) {
    // The cut is in bytes and matches the limit in lines_of, which would otherwise skip the line
    // at the next start.
    std::string out(id.substr(0, max_id));
    std::ranges::replace(out, '\n', ' ');
    std::ranges::replace(out, '\r', ' ');
    return out;
}

void write_or_remove(const fs::path& path, const std::vector<std::string>& lines) {
    // An empty list is stored as no file at all, since the next start takes any note it can read
    // as calls cut short. Removing a file that isn't there sets no error, so only real failures
    // are logged.
    if (lines.empty()) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) base::log_warn(log_target, "{}: {}", base::utf8_lossy(path.string()), ec.message());
        return;
    }
    const std::string temp = base::utf8_lossy(path.filename().string()) + ".tmp";
    if (auto written = base::write_file_atomic(path, text_of(lines), temp); !written)
        base::log_warn(log_target, "{}", written.error().message());
}

// The note as the live calls make it (the lock is held).
void rewrite_note(Notes& n) {
    if (!n.folder) return;
    std::vector<std::string> ids;
    // Overlapping calls into one plug-in give one line, placed where the id first entered.
    for (const std::string& id : n.in_call)
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    write_or_remove(*n.folder / crash_note_file, ids);
}

}  // namespace

// Replaces the state of any earlier folder, so calling it again acts like a new start. Live calls
// in `in_call` are left alone. With no folder, both lists stay empty and nothing is read or
// written.
void set_crash_note_folder(std::optional<fs::path> folder) {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    n.folder = std::move(folder);
    n.held.clear();
    n.ended_last_run.clear();
    if (!n.folder) return;
    std::error_code ec;
    fs::create_directories(*n.folder, ec);
    if (auto held = base::read_file_text(*n.folder / held_plugins_file)) n.held = lines_of(*held);
    const fs::path note = *n.folder / crash_note_file;
    auto left = base::read_file_text(note);
    if (!left) return;
    n.ended_last_run = lines_of(*left);
    for (const std::string& id : n.ended_last_run) {
        base::log_warn(log_target, "{} ended the last run; it is held back until the plug-ins are rescanned", id);
        // Earlier held plug-ins keep their place and new ones follow: {old} with a note of a, b
        // becomes {old, a, b}.
        if (std::ranges::find(n.held, id) == n.held.end() && n.held.size() < max_held) n.held.push_back(id);
    }
    // The held list first, so that a crash between the two keeps the note.
    write_or_remove(*n.folder / held_plugins_file, n.held);
    fs::remove(note, ec);
}

std::vector<std::string> plugins_that_ended_last_run() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    return n.ended_last_run;
}

std::vector<std::string> held_plugins() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    return n.held;
}

bool plugin_is_held(std::string_view plugin_id) {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    return std::ranges::find(n.held, plugin_id) != n.held.end();
}

void release_held_plugins() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    // With nothing held, the file is not touched and `ended_last_run` stays as it is.
    if (n.held.empty()) return;
    n.held.clear();
    n.ended_last_run.clear();
    if (n.folder) write_or_remove(*n.folder / held_plugins_file, n.held);
}

// The note is rewritten before the constructor returns, so the object must be created ahead of the
// call it covers and outlive it.
PluginCallNote::PluginCallNote(std::string_view plugin_id) : id_(one_line(plugin_id)) {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    n.in_call.push_back(id_);
    rewrite_note(n);
}

PluginCallNote::~PluginCallNote() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    // Takes out a single entry: if the same plug-in is in a call on another thread, its second
    // entry keeps the line in the note. The file goes once the last entry does.
    if (const auto it = std::ranges::find(n.in_call, id_); it != n.in_call.end()) n.in_call.erase(it);
    rewrite_note(n);
}

}  // namespace wavelark::plugin_host
