/*
 * Turns folder lists and environment variables into a sorted list of plugin module paths without
 * duplicates. A list is split into folders, each folder is either taken as a module itself or
 * searched recursively, and the hits are then sorted, deduplicated and cut to a limit. The path
 * helpers all work on the same split into components, so extension, stem and ordering agree on
 * what a path's parts are. File system errors are not reported: a path that cannot be read is left
 * out.
 */
#include "wavelark/plugin_scan/scan.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "wavelark/base/text.hpp"

namespace wavelark::plugin_scan {

namespace fs = std::filesystem;

namespace {

// Components split at either separator; empty and "." components dropped. An
// absolute path starts with the component "/".
std::vector<std::string_view> components(std::string_view text) {
    // The views point into `text`, so the caller's string has to outlive the result.
    std::vector<std::string_view> out;
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) out.push_back("/");
    std::size_t start = 0;
    // Runs one step past the end so that the last component is closed like the others: "/a//b/./c"
    // gives "/", "a", "b", "c".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
        const std::string_view part = text.substr(start, i - start);
        if (!part.empty() && part != ".") out.push_back(part);
        start = i + 1;
    }
    return out;
}

// A trailing separator does not matter: "/x/a.b.clap/" gives "a.b.clap". An empty path gives an
// empty string.
std::string last_component(const fs::path& path) {
    const std::string text = path.string();
    const auto parts = components(text);
    return parts.empty() ? std::string() : std::string(parts.back());
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool metadata_readable(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

// One object serves all the folders of a search, so `found` and `budget` run on from one folder to
// the next.
struct Walk {
    std::string_view word;
    std::vector<fs::path> found;
    std::size_t budget = entry_budget;

    bool full() const { return found.size() > max_candidates - 1; }

    void folder(const fs::path& dir, int depth) {
        if (depth > max_depth || full()) return;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // The budget counts every entry looked at, matching or not. Once it is spent, the
            // enclosing calls stop at this same check.
            if (budget == 0 || full()) return;
            --budget;
            const fs::path entry = it->path();
            std::error_code sec;
            // Follows symbolic links, so a linked folder is entered too; the depth limit ends a
            // loop of links.
            const auto status = fs::status(entry, sec);
            if (sec) continue;
            // The name is tested before the type, so a bundle folder is taken whole and its
            // contents are never searched.
            if (has_extension(entry, word))
                found.push_back(entry);
            else if (fs::is_directory(status))
                folder(entry, depth + 1);
        }
    }
};

}  // namespace

std::vector<fs::path> split_path_list(std::string_view value, PathListRule rule) {
    std::vector<fs::path> out;
    std::string entry;
    bool quoted = false;
    // Dropping empty entries here covers doubled, leading and trailing separators.
    auto flush = [&] {
        if (!entry.empty()) out.emplace_back(entry);
        entry.clear();
    };
    for (const char c : value) {
        if (rule == PathListRule::Windows && c == '"') {
            // The quote itself is not kept, and an unclosed one makes the rest of the value a
            // single entry.
            quoted = !quoted;
        } else if (rule == PathListRule::Windows ? (c == ';' && !quoted) : c == ':') {
            flush();
        } else {
            entry.push_back(c);
        }
    }
    flush();
    return out;
}

std::vector<fs::path> env_path_list(const char* name, PathListRule rule) {
    const char* value = std::getenv(name);
    if (!value) return {};
    return split_path_list(value, rule);
}

std::vector<fs::path> default_plugin_folders(PluginFormat format) {
    // Tests presence, not content: a variable set to nothing still replaces the built-in folders.
    if (std::getenv(default_paths_variable)) return env_path_list(default_paths_variable, platform_list_rule);
    const bool clap = format == PluginFormat::Clap;
    std::vector<fs::path> folders;
#ifdef _WIN32
    const char* word = clap ? "CLAP" : "VST3";
    if (const char* common = std::getenv("COMMONPROGRAMFILES")) folders.push_back(fs::path(common) / word);
    if (const char* local = std::getenv("LOCALAPPDATA")) folders.push_back(fs::path(local) / "Programs" / "Common" / word);
#else
    if (const char* home = std::getenv("HOME")) folders.push_back(fs::path(home) / (clap ? ".clap" : ".vst3"));
    if (clap) {
        folders.emplace_back("/usr/lib/clap");
    } else {
        folders.emplace_back("/usr/lib/vst3");
        folders.emplace_back("/usr/local/lib/vst3");
    }
#endif
    return folders;
}

namespace {
// Where the extension's "." is, or npos ("..", like a leading ".", has none).
std::size_t extension_dot(const std::string& last) {
    // The last dot counts: in "a.b.clap" it is at 3, giving stem "a.b" and extension "clap".
    const auto dot = last.rfind('.');
    return dot == 0 || last == ".." ? std::string::npos : dot;
}
}  // namespace

std::string path_extension(const fs::path& path) {
    const std::string last = last_component(path);
    const auto dot = extension_dot(last);
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

std::string path_stem(const fs::path& path) {
    const std::string last = last_component(path);
    const auto dot = extension_dot(last);
    return dot == std::string::npos ? last : last.substr(0, dot);
}

bool has_extension(const fs::path& path, std::string_view word) {
    const std::string ext = path_extension(path);
    return base::is_valid_utf8(ext) && base::eq_ignore_ascii_case(ext, word);
}

// Compares by components, so a shorter path sorts before what lies beneath it. For "/a-b" and
// "/a/b", "a-b" against "a" gives 1, although '-' sorts before '/' as plain text.
int compare_paths(const fs::path& a, const fs::path& b) {
    const std::string ta = a.string();
    const std::string tb = b.string();
    const auto ca = components(ta);
    const auto cb = components(tb);
    for (std::size_t i = 0; i < ca.size() && i < cb.size(); ++i)
        if (const int c = ca[i].compare(cb[i]); c != 0) return c < 0 ? -1 : 1;
    if (ca.size() == cb.size()) return 0;
    return ca.size() < cb.size() ? -1 : 1;
}

std::vector<fs::path> find_modules(std::span<const fs::path> folders, std::string_view word) {
    Walk walk{word, {}, entry_budget};
    for (const fs::path& folder : folders) {
        // A listed path may itself be a module. It is added without using the budget or checking
        // the limit.
        if (has_extension(folder, word) && metadata_readable(folder)) {
            walk.found.push_back(folder);
            continue;
        }
        if (is_folder(folder)) walk.folder(folder, 0);
    }
    // std::unique drops only neighbours, so equal paths must be brought together first. It keeps
    // the first of each run, and a stable sort leaves ties in the order found.
    std::stable_sort(walk.found.begin(), walk.found.end(), path_less);
    walk.found.erase(std::unique(walk.found.begin(), walk.found.end(),
                                 [](const fs::path& x, const fs::path& y) { return compare_paths(x, y) == 0; }),
                     walk.found.end());
    // Modules listed directly can push the count over the limit; cutting after the sort keeps the
    // first ones in path order.
    if (walk.found.size() > max_candidates) walk.found.resize(max_candidates);
    return walk.found;
}

}  // namespace wavelark::plugin_scan
